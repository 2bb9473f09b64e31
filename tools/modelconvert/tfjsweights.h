// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The weights of a TensorFlow.js model, read from its manifest and shards; part of
// TfjsModelConverter.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <vector>

namespace tfjs {

// Throws ModelConversionError.
[[noreturn]] void fail(const QString &message);

// The whole of one of the model's files (model.json or a shard).
QByteArray readFile(const QString &path);

struct Tensor {
    QList<qint64> shape;
    std::vector<float> values;
};

// "[1,2,3]", for messages.
QString shapeText(const QList<qint64> &shape);

// Each manifest group is one buffer, its shard files back to back; its tensors follow each other
// in the order the group lists them, without any alignment. The list is sorted by name, not by
// graph order, so tensors are looked up by name ("<layer>/kernel") later on.
QHash<QString, Tensor> readWeights(const QJsonArray &manifest, const QString &folder);

} // namespace tfjs
