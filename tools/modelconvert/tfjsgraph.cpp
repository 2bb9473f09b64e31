// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfjsgraph.h"

#include "tfjsmodelconverter.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tfjs {

namespace {

// Reads the layer graph out of a parsed model.json and throws ModelConversionError for anything
// outside the supported subset. modelConfig() finds the part that describes the network, and
// readGraph() turns it into layers. That happens in three steps: collect the layers and their
// input names, check that every name exists, then sort the layers so that inputs come first. The
// converter depends on that order and on those checks, and does not repeat them.
[[noreturn]] void fail(const QString &message) {
    throw ModelConversionError(message);
}

// Accepts only the first output of a layer's first use: ["conv1", 0, 0, {}] gives conv1, while
// ["conv1", 1, 0] fails. An index that is not a number reads as -1 and is refused too, and a value
// that is not an array counts as an empty one.
QString refLayerName(const QJsonValue &ref, const QString &context) {
    const QJsonArray parts = ref.toArray();
    // [layer name, node index, tensor index(, call arguments)]
    if (parts.size() < 3 || !parts.at(0).isString()) {
        fail(QStringLiteral("%1 refers to a layer in a form that is not supported").arg(context));
    }
    if (parts.at(1).toInt(-1) != 0 || parts.at(2).toInt(-1) != 0) {
        fail(QStringLiteral(
                 "%1 uses layer %2 more than once or one of its several outputs, which is not supported")
                 .arg(context, parts.at(0).toString()));
    }
    return parts.at(0).toString();
}

QString onlyLayer(const QJsonArray &refs, const QString &what) {
    if (refs.size() != 1) {
        fail(QStringLiteral("The model has %1 %2; exactly one is supported").arg(refs.size()).arg(what));
    }
    return refLayerName(refs.at(0), QStringLiteral("The model's ") + what);
}

} // namespace

QJsonObject modelConfig(const QJsonObject &model) {
    const QString format = model.value(QLatin1String("format")).toString();
    // A file that does not state its format is let through, and the class name below still has to
    // fit.
    if (!format.isEmpty() && format != QLatin1String("layers-model")) {
        fail(QStringLiteral("The model's format is \"%1\"; only TensorFlow.js layers models are supported")
                 .arg(format));
    }
    QJsonObject topology = model.value(QLatin1String("modelTopology")).toObject();
    // The class name and config may sit directly in the topology or one level deeper under
    // model_config; both forms are read.
    if (topology.contains(QLatin1String("model_config"))) {
        topology = topology.value(QLatin1String("model_config")).toObject();
    }
    const QString className = topology.value(QLatin1String("class_name")).toString();
    if (className != QLatin1String("Model") && className != QLatin1String("Functional")) {
        fail(QStringLiteral("The model is a \"%1\"; only functional models are supported").arg(className));
    }
    return topology.value(QLatin1String("config")).toObject();
}

Graph readGraph(const QJsonObject &config) {
    QList<Layer> layers;
    QSet<QString> names;
    for (const QJsonValue &value : config.value(QLatin1String("layers")).toArray()) {
        const QJsonObject object = value.toObject();
        Layer layer;
        layer.name = object.value(QLatin1String("name")).toString();
        layer.className = object.value(QLatin1String("class_name")).toString();
        layer.config = object.value(QLatin1String("config")).toObject();
        // The layer names become names in a whitespace-separated text format.
        if (layer.name.isEmpty() || layer.name.contains(QRegularExpression(QStringLiteral("\\s")))) {
            fail(QStringLiteral("The model has a layer named \"%1\", which cannot be written")
                     .arg(layer.name));
        }
        if (names.contains(layer.name)) {
            fail(QStringLiteral("The model has two layers named %1").arg(layer.name));
        }
        names.insert(layer.name);
        const QJsonArray nodes = object.value(QLatin1String("inbound_nodes")).toArray();
        // Each node is one use of the layer. With at most one use, a layer's name is enough to
        // identify its output.
        if (nodes.size() > 1) {
            fail(
                QStringLiteral("Layer %1 is applied more than once, which is not supported").arg(layer.name));
        }
        if (!nodes.isEmpty()) {
            if (!nodes.at(0).isArray()) {
                fail(QStringLiteral("Layer %1 lists its inputs in a form that is not supported")
                         .arg(layer.name));
            }
            for (const QJsonValue &ref : nodes.at(0).toArray()) {
                layer.inputs << refLayerName(ref, QStringLiteral("Layer ") + layer.name);
            }
        }
        layers << layer;
    }

    Graph graph;
    graph.input =
        onlyLayer(config.value(QLatin1String("input_layers")).toArray(), QStringLiteral("input layers"));
    graph.output =
        onlyLayer(config.value(QLatin1String("output_layers")).toArray(), QStringLiteral("output layers"));
    // The converter looks up the input layer without testing whether it was found, so this check
    // has to stay ahead of it.
    for (const QString &end : {graph.input, graph.output}) {
        if (!names.contains(end)) {
            fail(QStringLiteral("The model names %1 as an input or output, but has no such layer").arg(end));
        }
    }
    // This waits until all names are known, because a layer may be listed before its inputs. It
    // also has to come before the sorting, which would report an undefined input as a cycle.
    for (const Layer &layer : layers) {
        for (const QString &input : layer.inputs) {
            if (!names.contains(input)) {
                fail(QStringLiteral("Layer %1 reads layer %2, which the model does not define")
                         .arg(layer.name, input));
            }
        }
    }

    // Keras lists layers in graph order, but nothing in the format promises it: order them so
    // that each layer follows its inputs, keeping the listed order where it already does.
    QSet<QString> placed;
    // Each round moves the first layer whose inputs are all placed, or fails, so the loop ends. If
    // c reads b and b reads a, the list c, a, b comes out as a, b, c. A layer without inputs is
    // ready at once.
    while (!layers.isEmpty()) {
        const auto ready = std::find_if(layers.begin(), layers.end(), [&](const Layer &layer) {
            return std::all_of(layer.inputs.begin(), layer.inputs.end(),
                               [&](const QString &input) { return placed.contains(input); });
        });
        if (ready == layers.end()) {
            fail(QStringLiteral("The layers around %1 form a cycle").arg(layers.first().name));
        }
        // The name and the layer are copied before the erase, which makes the iterator invalid.
        placed.insert(ready->name);
        graph.layers << *ready;
        layers.erase(ready);
    }
    return graph;
}

} // namespace tfjs
