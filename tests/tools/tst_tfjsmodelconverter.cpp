// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfjsmodelconverter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

namespace {

// Builds one layer entry as Keras writes it into model.json. The name goes into both the entry and
// its config, and a layer without inputs gets an empty inbound_nodes.
QJsonObject layer(const QString &className, const QString &name, QJsonObject config,
                  const QStringList &inputs) {
    config.insert("name", name);
    QJsonArray refs;
    for (const QString &input : inputs) {
        // A reference is the source layer's name, its node index, its tensor index and its call
        // arguments.
        refs.append(QJsonArray{input, 0, 0, QJsonObject{}});
    }
    // The references are wrapped once more because Keras lists one node per use of a layer: inputs
    // cat and scaled give [[["cat",0,0,{}],["scaled",0,0,{}]]].
    return QJsonObject{{"class_name", className},
                       {"name", name},
                       {"config", config},
                       {"inbound_nodes", inputs.isEmpty() ? QJsonArray{} : QJsonArray{refs}}};
}

// A 3 x 3 convolution with stride 1, same padding, no activation of its own and a bias. The
// rejection rows start from this accepted form and change one setting.
QJsonObject conv(const QString &name, int filters, const QString &input) {
    return layer("Conv2D", name,
                 {{"filters", filters},
                  {"kernel_size", QJsonArray{3, 3}},
                  {"strides", QJsonArray{1, 1}},
                  {"padding", "same"},
                  {"data_format", "channels_last"},
                  {"dilation_rate", QJsonArray{1, 1}},
                  {"activation", "linear"},
                  {"use_bias", true}},
                 {input});
}

// Packs the values as little-endian 32-bit floats, four bytes each, the form in which the float32
// shard group is stored.
QByteArray floats(const QList<float> &values) {
    QByteArray bytes(values.size() * 4, '\0');
    for (qsizetype i = 0; i < values.size(); ++i) {
        qToLittleEndian(values[i], bytes.data() + 4 * i);
    }
    return bytes;
}

// Every kernel value tells where it sits in TensorFlow's [y][x][in][out] layout.
float kernelValue(int y, int x, int i, int o) {
    // Each index has its own decimal digit: y = 2, x = 1, i = 0, o = 1 gives 2101. The values are
    // all different and exact as floats, so a misplaced weight shows where it came from.
    return float(1000 * y + 100 * x + 10 * i + o);
}

// A small network with one layer of each kind the photo model uses, two inputs read twice (so
// two Splits), layers listed out of graph order, and a manifest sorted by name as the
// TensorFlow.js converter writes it: the first group float32 over two shards cut mid-tensor,
// the second group uint8-quantised.
struct TinyModel {
    // The tests address layers by position (1 relu, 2 conv, 4 scaled, 5 sum, 6 shuffle, 7 final),
    // so a reordering must be carried over to them. Channels run from 2 in image and relu to 4 in
    // cat, scaled and sum, and the shuffle by 2 leaves 4 / (2 * 2) = 1 for final. image and cat
    // are the two outputs read twice.
    QJsonArray layers{
        layer("InputLayer", "image",
              {{"batch_input_shape", QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), 2}}}, {}),
        layer("Activation", "relu", {{"activation", "relu"}}, {"conv"}),
        conv("conv", 2, "image"),
        layer("Concatenate", "cat", {{"axis", -1}}, {"image", "relu"}),
        layer("MultiplyBeta", "scaled", {{"beta", 0.2}}, {"cat"}),
        layer("Add", "sum", {}, {"cat", "scaled"}),
        layer("PixelShuffle", "shuffle", {{"scale", 2}}, {"sum"}),
        conv("final", 1, "shuffle"),
    };
    // The tensors of a group lie back to back in the order listed, so the order fixes their
    // offsets. The first group holds 2 + 36 floats, 152 bytes; the second holds one byte per
    // value, 1 + 9 = 10 bytes. setWeight addresses entries by these positions.
    QJsonArray manifest{
        QJsonObject{
            {"paths", QJsonArray{"group1-shard1of2.bin", "group1-shard2of2.bin"}},
            {"weights",
             QJsonArray{QJsonObject{{"name", "conv/bias"}, {"shape", QJsonArray{2}}, {"dtype", "float32"}},
                        QJsonObject{{"name", "conv/kernel"},
                                    {"shape", QJsonArray{3, 3, 2, 2}},
                                    {"dtype", "float32"}}}}},
        QJsonObject{{"paths", QJsonArray{"group2-shard1of1.bin"}},
                    {"weights",
                     QJsonArray{QJsonObject{{"name", "final/bias"},
                                            {"shape", QJsonArray{1}},
                                            {"dtype", "float32"},
                                            {"quantization", QJsonObject{{"dtype", "uint8"},
                                                                         {"min", -1.0},
                                                                         {"scale", 0.5},
                                                                         {"original_dtype", "float32"}}}},
                                QJsonObject{{"name", "final/kernel"},
                                            {"shape", QJsonArray{3, 3, 1, 1}},
                                            {"dtype", "float32"},
                                            {"quantization", QJsonObject{{"dtype", "uint8"},
                                                                         {"min", -1.0},
                                                                         {"scale", 0.5},
                                                                         {"original_dtype", "float32"}}}}}}},
    };
    QByteArray group1;
    QByteArray group2;

    TinyModel() {
        QList<float> kernel;
        // The output channel runs fastest and the row slowest, which is the order of a [3,3,2,2]
        // tensor in memory.
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                for (int i = 0; i < 2; ++i) {
                    for (int o = 0; o < 2; ++o) {
                        kernel << kernelValue(y, x, i, o);
                    }
                }
            }
        }
        // The bias comes first because the manifest lists it first.
        group1 = floats({0.25f, -0.5f}) + floats(kernel);
        // bias q=3 -> 0.5; kernel q=0..8 -> -1.0 .. 3.0
        group2 = QByteArray::fromHex("03"
                                     "000102030405060708");
    }

    // Writes model.json and its three shards into an existing folder and returns the path of the
    // JSON file. The shard names must match the manifest's paths. Faults have to be applied before
    // this call, as it saves the model as it stands.
    QString write(const QString &folder) const {
        const QJsonObject model{
            {"format", "layers-model"},
            {"generatedBy", "keras v2.4.0"},
            {"modelTopology",
             QJsonObject{
                 {"model_config",
                  QJsonObject{
                      {"class_name", "Functional"},
                      {"config", QJsonObject{{"name", "tiny"},
                                             {"layers", layers},
                                             {"input_layers", QJsonArray{QJsonArray{"image", 0, 0}}},
                                             {"output_layers", QJsonArray{QJsonArray{"final", 0, 0}}}}}}}}},
            {"weightsManifest", manifest},
        };
        const QString path = folder + "/model.json";
        writeFile(path, QJsonDocument(model).toJson());
        // The bias fills 8 bytes, so a cut at 10 leaves two bytes of the first kernel value in
        // each shard. A converter that read shards one by one instead of joining them would fail
        // here.
        writeFile(folder + "/group1-shard1of2.bin", group1.left(10));
        writeFile(folder + "/group1-shard2of2.bin", group1.mid(10));
        writeFile(folder + "/group2-shard1of1.bin", group2);
        return path;
    }

    // QVERIFY returns without a value when it fails, so this helper has to stay void.
    static void writeFile(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Edits one layer's config in place.
    void setConfig(int index, const QString &key, const QJsonValue &value) {
        // toObject() returns a copy, so the changed config is put back into the layer and the
        // layer into the array; without both steps the edit would be lost.
        QJsonObject object = layers[index].toObject();
        QJsonObject config = object["config"].toObject();
        config[key] = value;
        object["config"] = config;
        layers[index] = object;
    }

    // Replaces one field of a tensor's manifest entry. The group, its list and the entry are all
    // copies, so they are stored back from the inside out. The shard bytes are untouched, which
    // lets a test make manifest and data disagree.
    void setWeight(int group, int entry, const QString &key, const QJsonValue &value) {
        QJsonObject groupObject = manifest[group].toObject();
        QJsonArray weights = groupObject["weights"].toArray();
        QJsonObject weight = weights[entry].toObject();
        weight[key] = value;
        weights[entry] = weight;
        groupObject["weights"] = weights;
        manifest[group] = groupObject;
    }
};

QStringList normalisedLines(const QByteArray &text) {
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts)) {
        // Runs of spaces become one, so column padding in the text does not matter to the
        // comparison, and blank lines are dropped by the split.
        lines << line.simplified();
    }
    return lines;
}

// `first` and `count` are in floats, not bytes. The caller must keep the range inside `bin`, since
// nothing is checked here.
QList<float> binFloats(const QByteArray &bin, qsizetype first, qsizetype count) {
    QList<float> values;
    for (qsizetype i = 0; i < count; ++i) {
        values << qFromLittleEndian<float>(bin.constData() + 4 * (first + i));
    }
    return values;
}

using Fault = std::function<void(TinyModel &)>;

} // namespace

// Lets QTest carry a Fault as a column of test data. The macro has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Fault)

class TestTfjsModelConverter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheNetworkInGraphOrderWithSplits() {
        QTemporaryDir dir;
        const NcnnModel model = TfjsModelConverter::convertFile(TinyModel().write(dir.path()));

        // The second line counts 10 layers, the 8 of the model plus 2 Splits, and 12 blobs, with
        // each Split adding two. relu is listed before conv in the model but must follow it here.
        // The network's ends are called data and output instead of image and final. The weight
        // counts are 3 * 3 * 2 * 2 = 36 and 3 * 3 * 1 * 1 = 9.
        QCOMPARE(normalisedLines(model.param),
                 QStringList({
                     "7767517",
                     "10 12",
                     "Input image 0 1 data",
                     "Split splitncnn_0 1 2 data data_splitncnn_0 data_splitncnn_1",
                     "Convolution conv 1 1 data_splitncnn_0 conv 0=2 1=3 11=3 2=1 3=1 4=1 5=1 6=36",
                     "ReLU relu 1 1 conv relu",
                     "Concat cat 2 1 data_splitncnn_1 relu cat 0=0",
                     "Split splitncnn_1 1 2 cat cat_splitncnn_0 cat_splitncnn_1",
                     "BinaryOp scaled 1 1 cat_splitncnn_0 scaled 0=2 1=1 2=2.000000e-01",
                     "BinaryOp sum 2 1 cat_splitncnn_1 scaled sum 0=0",
                     "PixelShuffle shuffle 1 1 sum shuffle 0=2 1=1",
                     "Convolution final 1 1 shuffle output 0=1 1=3 11=3 2=1 3=1 4=1 5=1 6=9",
                 }));
    }

    void writesWeightsInNcnnOrder() {
        QTemporaryDir dir;
        const NcnnModel model = TfjsModelConverter::convertFile(TinyModel().write(dir.path()));

        // Per convolution: storage tag, weights, bias.
        QCOMPARE(model.bin.size(), (1 + 36 + 2 + 1 + 9 + 1) * 4);
        // A tag of 0 marks plain 32-bit floats. In units of four bytes the file holds a tag at 0,
        // weights from 1, the bias at 37 and 38, then a tag at 39, weights from 40 and the bias at
        // 49; a bias has no tag.
        QCOMPARE(qFromLittleEndian<quint32>(model.bin.constData()), 0u);
        const QList<float> weights = binFloats(model.bin, 1, 36);
        // ncnn's w[o][i][y][x]: output 1, input 0, row 2, column 1 is the 19th value.
        QCOMPARE(weights[((1 * 2 + 0) * 3 + 2) * 3 + 1], kernelValue(2, 1, 0, 1));
        // The same value as a literal, so this check does not rest on kernelValue, which also
        // filled the model.
        QCOMPARE(weights[((1 * 2 + 0) * 3 + 2) * 3 + 1], 2101.0f);
        // The index runs straight through the file while the loops go output, input, row, column.
        // TinyModel filled the kernel as row, column, input, output, so this passes only if every
        // value was moved to its new place.
        qsizetype index = 0;
        for (int o = 0; o < 2; ++o) {
            for (int i = 0; i < 2; ++i) {
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 3; ++x) {
                        QCOMPARE(weights[index++], kernelValue(y, x, i, o));
                    }
                }
            }
        }
        QCOMPARE(binFloats(model.bin, 37, 2), QList<float>({0.25f, -0.5f}));

        // The quantised convolution: each byte q stands for q * 0.5 - 1.
        QCOMPARE(qFromLittleEndian<quint32>(model.bin.constData() + 39 * 4), 0u);
        // With one input and one output channel the reordering changes nothing, so the bytes 0 to
        // 8 appear in their stored order as -1 to 3.
        QCOMPARE(binFloats(model.bin, 40, 9),
                 QList<float>({-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}));
        QCOMPARE(binFloats(model.bin, 49, 1), QList<float>({0.5f}));
    }

    void writesBothFiles() {
        QTemporaryDir dir;
        const NcnnModel model = TfjsModelConverter::convertFile(TinyModel().write(dir.path()));
        // The temporary folder is new and has no out/models, so writeModel has to create the
        // folders itself.
        const QString param = dir.filePath("out/models/tiny.param");
        const QString bin = dir.filePath("out/models/tiny.bin");
        TfjsModelConverter::writeModel(model, param, bin);

        QFile paramFile(param), binFile(bin);
        QVERIFY(paramFile.open(QIODevice::ReadOnly));
        QVERIFY(binFile.open(QIODevice::ReadOnly));
        QCOMPARE(paramFile.readAll(), model.param);
        QCOMPARE(binFile.readAll(), model.bin);
    }

    // Each row breaks a valid TinyModel in one way and gives the start of the message expected for
    // it.
    void rejectsWhatItCannotConvert_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");

        // The kind is stored on the layer itself and not in its config, so setConfig cannot reach
        // it.
        QTest::newRow("unknown layer kind") << Fault([](TinyModel &m) {
            QJsonObject relu = m.layers[1].toObject();
            relu["class_name"] = "LeakyReLU";
            m.layers[1] = relu;
        }) << "Layer relu is of the unknown kind LeakyReLU";
        QTest::newRow("other activation") << Fault([](TinyModel &m) { m.setConfig(1, "activation", "tanh"); })
                                          << "Layer relu (Activation): activation \"tanh\" is not supported";
        QTest::newRow("stride 2") << Fault([](TinyModel &m) {
            m.setConfig(2, "strides", QJsonArray{2, 2});
        }) << "Layer conv (Conv2D): a stride other than 1 is not supported";
        // The second group loses its last byte: the one-byte bias still fits, and 8 bytes remain
        // for the 9 of the kernel at offset 1.
        QTest::newRow("shards too short")
            << Fault([](TinyModel &m) { m.group2.chop(1); })
            << "The weight shards end inside tensor final/kernel: it needs 9 bytes "
               "at offset 1, but only 8 remain";
        // The first group's tensors need 8 + 144 = 152 bytes, so one more makes 153.
        QTest::newRow("shards too long")
            << Fault([](TinyModel &m) { m.group1.append('\0'); })
            << "The weight shards hold 153 bytes, but the manifest describes 152";
        // The entry keeps its shape and bytes under another name, so sizes still add up and only
        // the lookup by layer name fails.
        QTest::newRow("tensor missing")
            << Fault([](TinyModel &m) { m.setWeight(0, 0, "name", "conv_2/bias"); })
            << "The weights manifest has no tensor conv/bias";
        // The filter count is the last dimension the kernel must have, so 3 filters on 2 input
        // channels ask for [3,3,2,3].
        QTest::newRow("filters disagree with the kernel")
            << Fault([](TinyModel &m) { m.setConfig(2, "filters", 3); })
            << "Tensor conv/kernel has shape [3,3,2,2], but layer conv needs [3,3,2,3]";
        QTest::newRow("unknown quantisation") << Fault([](TinyModel &m) {
            m.setWeight(1, 0, "quantization", QJsonObject{{"dtype", "int8"}, {"min", 0}, {"scale", 1}});
        }) << "Tensor final/bias is quantised as \"int8\", which is not supported";
        // A shuffle by 4 needs a multiple of 4 * 4 = 16 channels, and sum delivers 4.
        QTest::newRow("pixel shuffle on too few channels")
            << Fault([](TinyModel &m) { m.setConfig(6, "scale", 4); })
            << "Layer shuffle (PixelShuffle): scale 4 on 4 channels is not supported";
        // sum refers to this layer by name, so its inputs are rebuilt with the new name. Otherwise
        // the model would also have a dangling reference, and the test could meet that error
        // first.
        QTest::newRow("layer named like the output blob") << Fault([](TinyModel &m) {
            QJsonObject scaled = m.layers[4].toObject();
            scaled["name"] = "output";
            m.layers[4] = scaled;
            QJsonObject sum = m.layers[5].toObject();
            sum["inbound_nodes"] = QJsonArray{QJsonArray{QJsonArray{"cat", 0, 0, QJsonObject{}},
                                                         QJsonArray{"output", 0, 0, QJsonObject{}}}};
            m.layers[5] = sum;
        }) << "A layer is named output, which is reserved for the network's input or output";
        // Without its bias the final convolution reads only its kernel, which leaves final/bias in
        // the manifest without a reader.
        QTest::newRow("unused tensor") << Fault([](TinyModel &m) { m.setConfig(7, "use_bias", false); })
                                       << "The weights manifest holds tensors that no layer uses: final/bias";
    }

    void rejectsWhatItCannotConvert() {
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        TinyModel model;
        // The fault changes the model in memory, so it must run before write() puts it on disk.
        fault(model);
        QTemporaryDir dir;
        const QString path = model.write(dir.path());

        try {
            TfjsModelConverter::convertFile(path);
            // Reached only when convertFile returns normally; an expected refusal jumps to the
            // catch below. An exception of another type is not caught here.
            QFAIL("converted a model it should have refused");
        } catch (const ModelConversionError &error) {
            // Only the start is compared, so a message may go on with further detail. On a
            // mismatch the full text is printed.
            QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        }
    }

    void missingShardNamesTheFile() {
        QTemporaryDir dir;
        const QString path = TinyModel().write(dir.path());
        // The removal is checked, since with the shard still in place the conversion would succeed
        // and the test would fail for the wrong reason.
        QVERIFY(QFile::remove(dir.filePath("group1-shard2of2.bin")));
        try {
            TfjsModelConverter::convertFile(path);
            QFAIL("converted a model without its weights");
        } catch (const ModelConversionError &error) {
            // Only the file name is required, so the rest of the wording can change freely.
            QVERIFY2(error.message().contains("group1-shard2of2.bin"), qPrintable(error.message()));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTfjsModelConverter)
#include "tst_tfjsmodelconverter.moc"
