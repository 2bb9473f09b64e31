// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfjsmodelconverter.h"

#include "tfjsgraph.h"
#include "tfjsweights.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <vector>

// Converts a layers model from model.json and its weights into ncnn's text description and binary
// weights. convertFile() reads the graph and the tensors and hands both to a Converter, which goes
// through the layers once in graph order, adding a text entry for each and appending any weights
// to the binary data. The two outputs match only by order, so weights must be appended in the
// order in which the layers are listed. Anything that cannot be expressed exactly ends in
// ModelConversionError, and since writeModel() is a separate step, a failed conversion writes no
// file.
ModelConversionError::ModelConversionError(const QString &message)
    : std::runtime_error(message.toStdString()) {}

namespace {

// What the engine asks the network for, whatever the layers are called in the source model.
const QString inputBlob = QStringLiteral("data");
const QString outputBlob = QStringLiteral("output");

using tfjs::fail;
using tfjs::Graph;
using tfjs::Layer;
using tfjs::readFile;
using tfjs::shapeText;
using tfjs::Tensor;

// ---------------------------------------------------------------------------------------------
// ncnn output

struct NcnnLayer {
    QString type;
    QString name;
    // These are names of blobs, not of layers; the two differ for the network's input and output
    // and for shared blobs.
    QStringList inputs;
    QStringList outputs;
    // Space-separated id=value pairs as ncnn reads them, empty when the layer needs none.
    QString params;
};

void appendFloats(QByteArray &bin, const std::vector<float> &values) {
    const qsizetype start = bin.size();
    bin.resize(start + qsizetype(values.size()) * 4);
    // The pointer is taken after the resize, which may move the buffer. The values are written in
    // little-endian order whatever machine runs the tool.
    uchar *out = reinterpret_cast<uchar *>(bin.data()) + start;
    for (size_t i = 0; i < values.size(); ++i) {
        qToLittleEndian(values[i], out + 4 * i);
    }
}

// Gives 2.000000e-01 for 0.2. The dot and the exponent are there even for whole numbers, and
// ncnn's text reader goes by them to tell a float from an integer.
QString floatParam(double value) {
    return QString::asprintf("%e", value);
}

// Good for one run only, because converting uses up the tensors and the blob copies. It refers to
// the caller's graph without copying it, so the graph has to outlive it.
class Converter {
public:
    Converter(const Graph &graph, QHash<QString, Tensor> tensors)
        : m_graph(graph), m_tensors(std::move(tensors)) {}

    // Blobs are named and readers counted first, since every later step looks them up. A Split is
    // added directly after the layer it copies, so that it stands in the list before all of that
    // layer's readers.
    NcnnModel run() {
        nameBlobs();
        for (const Layer &layer : m_graph.layers) {
            convertLayer(layer);
            splitIfShared(layer);
        }
        // Layers take their tensors out of the map, so what is left belongs to none of them. This
        // fails rather than dropping weights silently, and sorts the names because a hash has no
        // fixed order.
        if (!m_tensors.isEmpty()) {
            QStringList unused = m_tensors.keys();
            unused.sort();
            fail(QStringLiteral("The weights manifest holds tensors that no layer uses: %1")
                     .arg(unused.join(QLatin1String(", "))));
        }
        return {paramText(), m_bin};
    }

private:
    void nameBlobs() {
        // readGraph() has checked that the input layer exists, so the search cannot come back
        // empty.
        const auto input = std::find_if(m_graph.layers.begin(), m_graph.layers.end(),
                                        [&](const Layer &layer) { return layer.name == m_graph.input; });
        if (input->className != QLatin1String("InputLayer")) {
            fail(QStringLiteral("The model's input %1 is not an InputLayer").arg(m_graph.input));
        }
        // The input layer writes "data", the output layer writes "output", and other layers write
        // a blob with their own name.
        for (const Layer &layer : m_graph.layers) {
            const QString blob = layer.name == m_graph.input    ? inputBlob
                                 : layer.name == m_graph.output ? outputBlob
                                                                : layer.name;
            m_blob.insert(layer.name, blob);
            for (const QString &input : layer.inputs) {
                // Counts uses and not distinct readers: a layer that adds x to itself counts twice
                // for x, and it will also take two copies.
                ++m_consumers[input];
            }
        }
        // A hidden layer that happens to be called "data" would write to the same blob as the
        // input, and the two could not be told apart in the text file.
        QSet<QString> taken;
        for (const QString &blob : m_blob) {
            if (taken.contains(blob)) {
                fail(
                    QStringLiteral("A layer is named %1, which is reserved for the network's input or output")
                        .arg(blob));
            }
            taken.insert(blob);
        }
    }

    // ncnn hands each blob to exactly one consumer; a blob read by several goes through a Split
    // that makes one copy per reader.
    void splitIfShared(const Layer &layer) {
        // A layer that nobody reads has no entry and counts as 0, so it gets no Split, just like
        // one with a single reader.
        const int readers = m_consumers.value(layer.name);
        if (readers < 2) {
            return;
        }
        const QString blob = m_blob.value(layer.name);
        QStringList copies;
        // If conv1 is read twice, the Split takes conv1 and writes conv1_splitncnn_0 and
        // conv1_splitncnn_1, which the readers then get in graph order.
        for (int i = 0; i < readers; ++i) {
            copies << QStringLiteral("%1_splitncnn_%2").arg(blob).arg(i);
        }
        m_layers << NcnnLayer{
            QStringLiteral("Split"), QStringLiteral("splitncnn_%1").arg(m_splitCount++), {blob}, copies, {}};
        m_copies.insert(layer.name, copies);
    }

    // The blob a consumer reads: the layer's own output, or the next unused copy of it.
    QString take(const QString &layer) {
        // There are as many copies as counted uses, and add() takes one for each input, so the
        // list cannot run out.
        auto copies = m_copies.find(layer);
        return copies == m_copies.end() ? m_blob.value(layer) : copies->takeFirst();
    }

    // Each converter step ends here, exactly once per layer, because a second call would take
    // further copies of the inputs. The channel count is that of the layer's output and is kept
    // for the layers that read it.
    void add(const Layer &layer, const QString &type, const QString &params, int channels) {
        QStringList inputs;
        for (const QString &input : layer.inputs) {
            inputs << take(input);
        }
        m_layers << NcnnLayer{type, layer.name, inputs, {m_blob.value(layer.name)}, params};
        m_channels.insert(layer.name, channels);
    }

    // Relies on graph order: a layer that has not been converted yet would read as 0 channels.
    int channelsOf(const QString &layer) const { return m_channels.value(layer); }

    void expectInputs(const Layer &layer, qsizetype min, qsizetype max) const {
        if (layer.inputs.size() < min || layer.inputs.size() > max) {
            fail(QStringLiteral("Layer %1 (%2) has %3 inputs, which is not supported")
                     .arg(layer.name, layer.className)
                     .arg(layer.inputs.size()));
        }
    }

    // The fallback is used when the key is missing and also when its value is not a string.
    QString text(const Layer &layer, const char *key, const char *fallback) const {
        return layer.config.value(QLatin1String(key)).toString(QLatin1String(fallback));
    }

    // Keras writes sizes either as one number or as one per dimension.
    QList<int> pair(const Layer &layer, const char *key, int fallback) const {
        const QJsonValue value = layer.config.value(QLatin1String(key));
        // A missing or null value stands for the fallback in both dimensions. The result is in
        // Keras order, height first and then width.
        if (value.isUndefined() || value.isNull()) {
            return {fallback, fallback};
        }
        if (value.isDouble()) {
            return {value.toInt(), value.toInt()};
        }
        const QJsonArray array = value.toArray();
        if (array.size() != 2 || array.at(0).toInt() < 1 || array.at(1).toInt() < 1) {
            fail(QStringLiteral("Layer %1 has an invalid %2").arg(layer.name, QLatin1String(key)));
        }
        return {array.at(0).toInt(), array.at(1).toInt()};
    }

    // Looks up names such as conv1/kernel and removes the tensor it returns, so one tensor cannot
    // serve two layers and run() can tell what was left over.
    Tensor takeTensor(const Layer &layer, const QString &part, const QList<qint64> &shape) {
        const QString name = layer.name + QLatin1Char('/') + part;
        const auto found = m_tensors.find(name);
        if (found == m_tensors.end()) {
            fail(QStringLiteral("The weights manifest has no tensor %1").arg(name));
        }
        // The reordering of the kernel computes its positions from these sizes, so the shape has
        // to match exactly before any value is read.
        if (found->shape != shape) {
            fail(QStringLiteral("Tensor %1 has shape %2, but layer %3 needs %4")
                     .arg(name, shapeText(found->shape), layer.name, shapeText(shape)));
        }
        Tensor tensor = std::move(*found);
        m_tensors.erase(found);
        return tensor;
    }

    // Throws through fail(), so the code after a call to it runs only for the supported case.
    void unsupported(const Layer &layer, const QString &what) const {
        fail(QStringLiteral("Layer %1 (%2): %3 is not supported").arg(layer.name, layer.className, what));
    }

    void convertLayer(const Layer &layer) {
        const QString &kind = layer.className;
        if (kind == QLatin1String("InputLayer")) {
            convertInput(layer);
        } else if (kind == QLatin1String("Conv2D")) {
            convertConv2D(layer);
        } else if (kind == QLatin1String("Activation")) {
            expectInputs(layer, 1, 1);
            const QString activation = text(layer, "activation", "");
            if (activation != QLatin1String("relu")) {
                unsupported(layer, QStringLiteral("activation \"%1\"").arg(activation));
            }
            add(layer, QStringLiteral("ReLU"), {}, channelsOf(layer.inputs.first()));
        } else if (kind == QLatin1String("Concatenate")) {
            expectInputs(layer, 2, std::numeric_limits<int>::max());
            const int axis = layer.config.value(QLatin1String("axis")).toInt(-1);
            // Data is [batch, height, width, channels] in the source model, so -1 and 3 both mean
            // the channels. ncnn counts without the batch and with the channels first, which makes
            // the same axis 0 in the output.
            if (axis != -1 && axis != 3) {
                unsupported(layer, QStringLiteral("axis %1").arg(axis));
            }
            int channels = 0;
            for (const QString &input : layer.inputs) {
                channels += channelsOf(input);
            }
            add(layer, QStringLiteral("Concat"), QStringLiteral("0=0"), channels);
        } else if (kind == QLatin1String("Add")) {
            expectInputs(layer, 2, 2);
            // The output takes the first input's channel count, which is right only if both inputs
            // have the same number.
            if (channelsOf(layer.inputs.at(0)) != channelsOf(layer.inputs.at(1))) {
                unsupported(layer, QStringLiteral("adding %1 channels to %2")
                                       .arg(channelsOf(layer.inputs.at(0)))
                                       .arg(channelsOf(layer.inputs.at(1))));
            }
            add(layer, QStringLiteral("BinaryOp"), QStringLiteral("0=0"), channelsOf(layer.inputs.first()));
        } else if (kind == QLatin1String("MultiplyBeta")) {
            expectInputs(layer, 1, 1);
            const QJsonValue beta = layer.config.value(QLatin1String("beta"));
            if (!beta.isDouble()) {
                unsupported(layer, QStringLiteral("a missing beta"));
            }
            // The ids select multiplication, say that the second operand is a number, and give
            // that number. A beta of 0.2 becomes "0=2 1=1 2=2.000000e-01".
            add(layer, QStringLiteral("BinaryOp"), QStringLiteral("0=2 1=1 2=") + floatParam(beta.toDouble()),
                channelsOf(layer.inputs.first()));
        } else if (kind == QLatin1String("PixelShuffle")) {
            convertPixelShuffle(layer);
        } else {
            fail(QStringLiteral("Layer %1 is of the unknown kind %2").arg(layer.name, kind));
        }
    }

    void convertInput(const Layer &layer) {
        // readGraph() makes sure that one input is named, but the layer list could still hold
        // another InputLayer, which is refused here.
        if (layer.name != m_graph.input) {
            unsupported(layer, QStringLiteral("a second input"));
        }
        const QJsonArray shape = layer.config.value(QLatin1String("batch_input_shape")).toArray();
        // Only the channel count is needed, so height and width may be null: [null, null, null, 3]
        // gives 3. A null channel count reads as 0 and is refused.
        const int channels = shape.size() == 4 ? shape.at(3).toInt(0) : 0;
        if (channels < 1) {
            unsupported(layer, QStringLiteral("an input that is not [batch, height, width, channels]"));
        }
        add(layer, QStringLiteral("Input"), {}, channels);
    }

    // All settings are checked before anything is written, then the kernel and the bias are
    // appended and the layer is added. Missing settings get Keras's defaults, such as valid
    // padding and a bias.
    void convertConv2D(const Layer &layer) {
        expectInputs(layer, 1, 1);
        if (text(layer, "data_format", "channels_last") != QLatin1String("channels_last")) {
            unsupported(layer, QStringLiteral("data format \"%1\"").arg(text(layer, "data_format", "")));
        }
        if (layer.config.value(QLatin1String("groups")).toInt(1) != 1) {
            unsupported(layer, QStringLiteral("a grouped convolution"));
        }
        if (pair(layer, "strides", 1) != QList<int>{1, 1}) {
            unsupported(layer, QStringLiteral("a stride other than 1"));
        }
        const QList<int> kernel = pair(layer, "kernel_size", 0);
        const QList<int> dilation = pair(layer, "dilation_rate", 1);
        const int kh = kernel.at(0), kw = kernel.at(1);
        const QString padding = text(layer, "padding", "valid");
        int padH = 0, padW = 0;
        if (padding == QLatin1String("same")) {
            // TensorFlow pads an even kernel more on one side; ncnn's symmetric pad cannot say that.
            if (kh % 2 == 0 || kw % 2 == 0) {
                unsupported(layer, QStringLiteral("\"same\" padding with an even kernel size"));
            }
            // An odd kernel makes the size less one even, so the division leaves no remainder. A
            // kernel of 3 with dilation 2 gives 2 * 2 / 2 = 2 on each side.
            padH = dilation.at(0) * (kh - 1) / 2;
            padW = dilation.at(1) * (kw - 1) / 2;
        } else if (padding != QLatin1String("valid")) {
            unsupported(layer, QStringLiteral("padding \"%1\"").arg(padding));
        }
        const QString activation = text(layer, "activation", "linear");
        if (activation != QLatin1String("linear") && activation != QLatin1String("relu")) {
            unsupported(layer, QStringLiteral("activation \"%1\"").arg(activation));
        }
        const bool useBias = layer.config.value(QLatin1String("use_bias")).toBool(true);
        const int filters = layer.config.value(QLatin1String("filters")).toInt(0);
        const int inChannels = channelsOf(layer.inputs.first());
        if (filters < 1) {
            unsupported(layer, QStringLiteral("a missing filter count"));
        }

        const Tensor kernelTensor =
            takeTensor(layer, QStringLiteral("kernel"), {kh, kw, inChannels, filters});
        // Keras keeps kernels as [y][x][in][out]; ncnn reads them as [out][in][y][x].
        std::vector<float> weights(kernelTensor.values.size());
        // The target is filled from front to back while the source position is computed. With a
        // 3x3 kernel, 2 inputs and 4 filters, the value for o=2, i=1, y=1, x=0 comes from ((1 * 3
        // + 0) * 2 + 1) * 4 + 2 = 30 and lands at 48.
        size_t index = 0;
        for (int o = 0; o < filters; ++o) {
            for (int i = 0; i < inChannels; ++i) {
                for (int y = 0; y < kh; ++y) {
                    for (int x = 0; x < kw; ++x) {
                        weights[index++] =
                            kernelTensor.values[((size_t(y) * kw + x) * inChannels + i) * filters + o];
                    }
                }
            }
        }
        // A weight blob starts with its storage tag; 0 stands for plain float32.
        m_bin.append(4, '\0');
        appendFloats(m_bin, weights);
        // The bias follows its kernel directly and has no storage tag of its own, because ncnn
        // reads it as plain floats.
        if (useBias) {
            appendFloats(m_bin, takeTensor(layer, QStringLiteral("bias"), {filters}).values);
        }

        // A 3x3 kernel from 3 to 64 channels with same padding, bias and relu gives "0=64 1=3 11=3
        // 2=1 3=1 4=1 5=1 6=1728 9=1".
        QString params =
            QStringLiteral("0=%1 1=%2 11=%3 2=%4").arg(filters).arg(kw).arg(kh).arg(dilation.at(1));
        // Id 2 holds the horizontal dilation, and ncnn uses it vertically too unless id 12 is
        // given. The padding below works the same way with ids 4 and 14.
        if (dilation.at(0) != dilation.at(1)) {
            params += QStringLiteral(" 12=%1").arg(dilation.at(0));
        }
        params += QStringLiteral(" 3=1 4=%1").arg(padW);
        if (padH != padW) {
            params += QStringLiteral(" 14=%1").arg(padH);
        }
        // Id 6 counts the kernel weights without the bias. ncnn uses it to know how much to read,
        // so it must match what was appended above.
        params += QStringLiteral(" 5=%1 6=%2").arg(useBias ? 1 : 0).arg(weights.size());
        if (activation == QLatin1String("relu")) {
            params += QStringLiteral(" 9=1");
        }
        add(layer, QStringLiteral("Convolution"), params, filters);
    }

    void convertPixelShuffle(const Layer &layer) {
        expectInputs(layer, 1, 1);
        const int scale = layer.config.value(QLatin1String("scale")).toInt(0);
        const int channels = channelsOf(layer.inputs.first());
        // The scale is tested first, which keeps a 0 out of the remainder. Scale 2 on 12 channels
        // is accepted and leaves 12 / 4 = 3 channels.
        if (scale < 1 || channels % (scale * scale) != 0) {
            unsupported(layer, QStringLiteral("scale %1 on %2 channels").arg(scale).arg(channels));
        }
        // Mode 1 is TensorFlow's depth-to-space order: output channel c of sub-pixel (y, x) comes
        // from input channel (y * scale + x) * channels + c. Mode 0 is PyTorch's order.
        add(layer, QStringLiteral("PixelShuffle"), QStringLiteral("0=%1 1=1").arg(scale),
            channels / (scale * scale));
    }

    QByteArray paramText() const {
        // Every blob is written by one layer, so adding up the outputs counts each blob once. An
        // input, a convolution and a Split with two copies make 3 layers and 4 blobs.
        qsizetype blobs = 0;
        for (const NcnnLayer &layer : m_layers) {
            blobs += layer.outputs.size();
        }
        QString text = QStringLiteral("7767517\n%1 %2\n").arg(m_layers.size()).arg(blobs);
        for (const NcnnLayer &layer : m_layers) {
            QString line = QStringLiteral("%1 %2 %3 %4")
                               .arg(layer.type, -16)
                               .arg(layer.name, -24)
                               .arg(layer.inputs.size())
                               .arg(layer.outputs.size());
            // The reader tells inputs from outputs only by the two counts before them, so the
            // inputs have to come first.
            for (const QString &blob : layer.inputs + layer.outputs) {
                line += QLatin1Char(' ') + blob;
            }
            if (!layer.params.isEmpty()) {
                line += QLatin1Char(' ') + layer.params;
            }
            text += line + QLatin1Char('\n');
        }
        return text.toUtf8();
    }

    const Graph &m_graph;
    QHash<QString, Tensor> m_tensors;     // those not yet used by a layer
    QHash<QString, QString> m_blob;       // layer name -> the blob it writes
    QHash<QString, int> m_consumers;      // layer name -> how many layer inputs read it
    QHash<QString, QStringList> m_copies; // layer name -> its Split's copies not yet handed out
    QHash<QString, int> m_channels;
    QList<NcnnLayer> m_layers;
    // The weights of all layers, in the order of m_layers and without names.
    QByteArray m_bin;
    int m_splitCount = 0;
};

void saveFile(const QString &path, const QByteArray &bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("Cannot create folder %1").arg(folder));
    }
    QSaveFile file(path);
    // QSaveFile puts the new content in place only on commit, so a failed or short write leaves an
    // existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

} // namespace

NcnnModel TfjsModelConverter::convertFile(const QString &modelJsonPath) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(modelJsonPath), &error);
    // A parse error gives a document that is no object, so this test covers broken JSON as well as
    // a file that holds an array.
    if (!document.isObject()) {
        fail(QStringLiteral("%1 is not a JSON object: %2").arg(modelJsonPath, error.errorString()));
    }
    const QJsonObject model = document.object();
    const Graph graph = tfjs::readGraph(tfjs::modelConfig(model));
    QHash<QString, Tensor> tensors = tfjs::readWeights(
        model.value(QLatin1String("weightsManifest")).toArray(), QFileInfo(modelJsonPath).absolutePath());
    // The graph stays alive in this function until run() has returned, which the converter's
    // reference to it needs.
    return Converter(graph, std::move(tensors)).run();
}

// Both files have to come from the same conversion, since only the layer order in the text says
// which bytes of the binary belong to which layer.
void TfjsModelConverter::writeModel(const NcnnModel &model, const QString &paramPath,
                                    const QString &binPath) {
    saveFile(paramPath, model.param);
    saveFile(binPath, model.bin);
}
