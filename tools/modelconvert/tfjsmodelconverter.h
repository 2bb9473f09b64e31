// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A network in ncnn's own format: the text description (.param) and the weights (.bin).
struct NcnnModel {
    QByteArray param;
    QByteArray bin;
};

// Why a model could not be converted; the text names the layer or tensor at fault.
class ModelConversionError : public std::runtime_error {
public:
    explicit ModelConversionError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Turns a TensorFlow.js layers model (model.json with its weight shards) into an ncnn network
// that the upscale engine can run: it feeds the blob "data" (RGB, 0..1) and reads "output".
// Only the layer kinds of the super-resolution models we ship are known; anything else fails
// with a ModelConversionError rather than producing a network that computes something else.
class TfjsModelConverter {
public:
    TfjsModelConverter() = delete;

    // Reads model.json and the shards it lists (paths relative to its folder).
    static NcnnModel convertFile(const QString &modelJsonPath);
    // Writes both files, creating their folders; a failed run leaves no half-written file.
    static void writeModel(const NcnnModel &model, const QString &paramPath, const QString &binPath);
};
