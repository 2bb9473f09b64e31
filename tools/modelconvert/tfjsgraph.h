// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The layer graph of a TensorFlow.js layers model, read from model.json; part of
// TfjsModelConverter.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace tfjs {

struct Layer {
    QString name;
    QString className;
    QJsonObject config;
    QStringList inputs; // the layers whose (single) output this one reads, in order
};

struct Graph {
    QList<Layer> layers; // in an order where every layer comes after its inputs
    QString input;
    QString output;
};

// The functional model's config in model.json; fails for any other kind of model.
QJsonObject modelConfig(const QJsonObject &model);
// The layers and their links, checked: one input and one output, every input defined, no cycle.
Graph readGraph(const QJsonObject &config);

} // namespace tfjs
