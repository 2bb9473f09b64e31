// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "graph.h"
#include "model.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane::engine;
using namespace corvane::engine::test;

namespace {

// Checks the way from a model's text description and weight bytes to a graph that can be run.
// parseModelParam turns the text into layers and named blobs, loadModelWeights then fills those
// layers from the bytes, and Graph is built last from the result, so a test has to keep that
// order. Good models are checked by the values, shapes, scale and reach that come out. Bad ones
// must throw an EngineError whose message names the cause. The last tests look inside the graph at
// two rewrites: enlargements folded into convolutions, and joins that reuse an earlier join.
const char *kTwoLayers =
    "7767517\n"
    "3 3\n"
    "Input        input   0 1 data 0=8 1=8 2=3\n"
    "Convolution  conv    1 1 data c 0=2 1=3 11=1 4=1 5=1 6=18 9=2 -23310=1,2.500000e-01\n"
    "BinaryOp     mul     1 1 c output 0=2 1=1 2=1.5\n";

// A file pair that must be refused, and a part of the reason given.
struct ErrorCase {
    const char *name;
    std::string param;
    std::string bin;
    // Looked up as a substring of the message, so the wording around it is free to change. It must
    // not be empty, because an empty string is found in any message.
    const char *expected;
};

// Runs all three stages and returns the message of the first that refuses. A model that is
// accepted gives an empty string, in which no expected text can be found, so the calling test
// fails as it should. Other exception types are not caught and fail the test themselves.
std::string errorOf(const std::string &param, const std::string &bin = {}) {
    try {
        Model m = parseModelParam(param);
        loadModelWeights(m, bin);
        Graph g(m);
    } catch (const EngineError &e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ModelReader, ReadsLayersBlobsAndParameters) {
    Model m = parseModelParam(kTwoLayers);
    // ASSERT rather than EXPECT, since the lines below index into the layers.
    ASSERT_EQ(m.layers.size(), 3u);
    // A blob's index is its place in this list, which follows the order in which the layers
    // produce them. The convolution therefore reads 0 and writes 1.
    EXPECT_EQ(m.blobNames, (std::vector<std::string>{"data", "c", "output"}));
    const Layer &conv = m.layers[1];
    EXPECT_EQ(conv.type, LayerType::Convolution);
    EXPECT_EQ(conv.name, "conv");
    EXPECT_EQ(conv.inputs, std::vector<int>{0});
    EXPECT_EQ(conv.outputs, std::vector<int>{1});
    EXPECT_EQ(conv.params.getInt(0, 0), 2);
    EXPECT_EQ(conv.params.getInt(11, 0), 1);
    // Key 99 is not in the description, so the caller's default comes back.
    EXPECT_EQ(conv.params.getInt(99, 42), 42);
    // Arrays are written under a negative key: -23310 is -23300 - 10, so the array is found under
    // 10. The first number after the equals sign is its length, here 1, and is not one of its
    // elements.
    auto act = conv.params.getArray(10);
    ASSERT_EQ(act.size(), 1u);
    EXPECT_TRUE(act[0].isFloat);
    EXPECT_FLOAT_EQ(act[0].f, 0.25f);
    EXPECT_FLOAT_EQ(m.layers[2].params.getFloat(2, 0.f), 1.5f);
    EXPECT_EQ(m.blobIndex("output"), 2);
    EXPECT_EQ(m.blobIndex("nope"), -1);
}

TEST(ModelReader, LoadsFp32AndFp16WeightArrays) {
    // 18 values, as 6=18 announces: 2 outputs x 3x1 kernel x 3 inputs. Each can be held exactly by
    // a half float, so the fp16 pass can compare for equality too.
    const std::vector<float> weights = {0.5f, -1.f,  0.25f, 2.f, -0.125f, 1.f,     0.f,   3.f,    -2.f,
                                        1.5f, 0.75f, -0.5f, 4.f, -4.f,    0.0625f, 1.25f, -1.25f, 0.375f};
    for (bool fp16 : {false, true}) {
        SCOPED_TRACE(fp16 ? "fp16" : "fp32");
        Model m = parseModelParam(kTwoLayers);
        // The weights are preceded by a storage tag, while the two bias values follow as plain
        // 32-bit floats in both passes.
        loadModelWeights(m, BinBuilder().tagged(weights, fp16).raw({0.5f, -0.5f}).bytes);
        EXPECT_EQ(m.layers[1].weights, weights);
        EXPECT_EQ(m.layers[1].bias, (std::vector<float>{0.5f, -0.5f}));
    }
}

TEST(ModelReader, HalfFloatConversion) {
    // Exponent bits equal to the bias of 15 and an empty mantissa give 1. The next line adds the
    // sign bit and one more power of two.
    EXPECT_EQ(halfToFloat(0x3c00), 1.f);
    EXPECT_EQ(halfToFloat(0xc000), -2.f);
    EXPECT_EQ(halfToFloat(0x0001), 5.9604644775390625e-8f); // smallest subnormal
    // The largest finite half. One bit pattern further, 0x7c00, is infinity, and the same exponent
    // with a mantissa bit set is NaN.
    EXPECT_EQ(halfToFloat(0x7bff), 65504.f);
    EXPECT_TRUE(std::isinf(halfToFloat(0x7c00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7e00)));
}

TEST(ModelReader, RejectsMalformedDescriptions) {
    // Announces two layers and two blobs but supplies one of each, so a case that appends one
    // sound ReLU line would be complete. What is refused is then the single thing the case gets
    // wrong.
    const std::string head = "7767517\n2 2\nInput in 0 1 data\n";
    struct Case {
        const char *name;
        std::string param;
        const char *expected;
    } cases[] = {
        {"magic", "7767518\n1 1\nInput in 0 1 data\n", "magic"},
        {"empty", "", "magic"},
        {"counts", "7767517\nx 1\n", "layer and blob counts"},
        {"too few layers", "7767517\n3 3\nInput in 0 1 data\n", "ends after 1 of 3 layers"},
        {"too many layers", head + "ReLU r 1 1 data output\nReLU r2 1 1 output x\n", "more layers"},
        {"unknown type", head + "Deconvolution d 1 1 data output\n", "unknown layer type Deconvolution"},
        {"unknown input", head + "ReLU r 1 1 nothing output\n", "not produced by an earlier layer"},
        {"duplicate blob", head + "ReLU r 1 1 data data\n", "produced twice"},
        {"missing names", head + "ReLU r 1 1 data\n", "fewer blob names"},
        {"bad value", head + "ReLU r 1 1 data output 0=abc\n", "bad value"},
        {"bad key", head + "ReLU r 1 1 data output x=1\n", "bad parameter"},
        {"short array", head + "ReLU r 1 1 data output -23301=3,1.0,2.0\n", "array shorter"},
        {"long array", head + "ReLU r 1 1 data output -23301=1,1.0,2.0\n", "array longer"},
        {"huge array", head + "ReLU r 1 1 data output -23301=99999999\n", "bad array length"},
        {"more blobs than announced", "7767517\n2 1\nInput in 0 1 data\nReLU r 1 1 data output\n",
         "more blobs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseModelParam(c.param);
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const EngineError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(ModelReader, RejectsBadWeights) {
    // Needs 9 weights (3 outputs x 1x1 kernel x 3 inputs) and, because of 5=1, 3 bias values after
    // them. The cut cases stop short in one or the other.
    const std::string conv = "7767517\n2 2\nInput in 0 1 data\n"
                             "Convolution c 1 1 data output 0=3 1=1 5=1 6=9\n";
    const std::vector<float> nine(9, 0.5f);
    // The int8 case has data of full length, so only its tag can be the reason. In the size cases
    // 10 weights cannot be shared out over 3 outputs x 2x2 = 12, and 2147483647 x 64 x 64 does not
    // fit in 32 bits.
    const ErrorCase cases[] = {
        {"empty bin", conv, "", "shorter than the model description"},
        {"weights cut", conv, BinBuilder().u32(0).raw({1, 2, 3}).bytes, "shorter"},
        {"bias cut", conv, BinBuilder().tagged(nine).raw({1.f}).bytes, "shorter"},
        {"fp16 cut", conv, BinBuilder().u32(0x01306B47).bytes + std::string(10, '\0'), "shorter"},
        {"int8 tag", conv, BinBuilder().u32(0x000D4B38).raw(nine).raw({0, 0, 0}).bytes,
         "storage tag 0x000D4B38"},
        {"size not a multiple",
         "7767517\n2 2\nInput in 0 1 data\nConvolution c 1 1 data output 0=3 1=2 6=10\n",
         BinBuilder().tagged(std::vector<float>(10)).bytes, "inconsistent"},
        {"overflowing size",
         "7767517\n2 2\nInput in 0 1 data\nConvolution c 1 1 data output 0=2147483647 1=64 6=2147483647\n",
         "", "inconsistent"},
        {"negative size", "7767517\n2 2\nInput in 0 1 data\nConvolution c 1 1 data output 0=3 1=1 6=-9\n", "",
         "inconsistent"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Outside the try block on purpose: these descriptions must parse, and an error here fails
        // the test instead of passing for a weights error.
        Model m = parseModelParam(c.param);
        try {
            // The overflowing and negative sizes come with no bytes at all yet expect
            // "inconsistent", so the announced size has to be checked before the data's length.
            loadModelWeights(m, c.bin);
            ADD_FAILURE() << "accepted";
        } catch (const EngineError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(ModelReader, ReadsModelFilesWholeAndRefusesHugeOnes) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("corvane-model-files-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Removes the folder on any way out of the test, including an exception from the loader.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    auto write = [&](const char *name, const std::string &bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    // Weights larger than a stream's first buffers, read in full.
    std::vector<float> weights(3 * 3 * 3 * 2 * 1000);
    // The pattern repeats every 97 values, a prime, so a block read twice or shifted by a power of
    // two does not match by chance.
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = float(i % 97) / 7.f;
    const std::string param = "7767517\n2 2\nInput in 0 1 data\n"
                              "Convolution c 1 1 data output 0=2000 1=3 6=54000\n";
    Model model = loadModelFiles(write("m.param", param), write("m.bin", BinBuilder().tagged(weights).bytes));
    EXPECT_EQ(model.layers[1].weights, weights);

    // A weights file past the bound is refused by its size, before anything is read: a sparse
    // file costs no disk space.
    const std::string huge = write("huge.bin", "");
    // One byte past 4 GB. The cast comes before the shift because 4 << 30 overflows an int.
    fs::resize_file(huge, (uintmax_t(4) << 30) + 1);
    try {
        // The description is the valid one written above, which leaves the weights file as the
        // only thing to refuse.
        loadModelFiles((dir / "m.param").string(), huge);
        ADD_FAILURE() << "accepted";
    } catch (const EngineError &e) {
        EXPECT_NE(std::string(e.what()).find("larger than 4 GB"), std::string::npos) << e.what();
    }
}

TEST(ModelGraph, FindsScaleAndReach) {
    Model m = makeModel(tinyFourTimesParam(), tinyFourTimesBin());
    Graph g(m);
    EXPECT_EQ(g.scale(), 4);
    EXPECT_EQ(g.receptiveRadius(), 1);
    // Height comes before width: 5 x 7 becomes 20 x 28 at four times the size.
    auto shapes = g.inferShapes(5, 7);
    EXPECT_EQ(shapes[g.outputBlob()], (Shape{3, 20, 28}));

    // Two 3x3 layers before a 2x nearest step and one after: 1 + 1 + ceil(1 / 2).
    const std::string param = "7767517\n5 5\nInput in 0 1 data\n"
                              "Convolution a 1 1 data a 0=3 1=3 4=1 6=81\n"
                              "Convolution b 1 1 a b 0=3 1=3 4=1 6=81\n"
                              "Interp up 1 1 b c 0=1 1=2.0 2=2.0\n"
                              "Convolution d 1 1 c output 0=3 1=3 4=1 6=81\n";
    BinBuilder bin;
    // One array for each of a, b and d, in layer order. The Interp between them takes no weights.
    for (int i = 0; i < 3; ++i)
        bin.tagged(someWeights(81, i));
    Model m2 = makeModel(param, bin.bytes);
    Graph g2(m2);
    EXPECT_EQ(g2.scale(), 2);
    EXPECT_EQ(g2.receptiveRadius(), 3);
}

TEST(ModelGraph, ExplainsWhatItCannotRun) {
    const std::string in = "7767517\n2 2\nInput in 0 1 data\n";
    // 27 weights fit 9 outputs x 3 inputs at 1x1, so the layer's size is consistent. The
    // activation case also ends in 9 channels, so its expected message relies on the activation
    // being refused ahead of the output's channel count.
    const std::string w27 = BinBuilder().tagged(std::vector<float>(27)).bytes;
    // Weight counts agree with their layers, so loading succeeds and the refusal comes from
    // building the graph. For "channels", 6 weights / 3 outputs = 2 inputs, while the image has 3.
    const ErrorCase cases[] = {
        {"no output blob", in + "ReLU r 1 1 data result\n", "", "no output blob named output"},
        {"no input blob", "7767517\n2 2\nInput in 0 1 image\nReLU r 1 1 image output\n", "",
         "no input blob named data"},
        {"stride", in + "Convolution c 1 1 data output 0=3 1=3 3=2 4=1 6=81\n",
         BinBuilder().tagged(std::vector<float>(81)).bytes, "stride"},
        {"dilation", in + "Convolution c 1 1 data output 0=3 1=3 2=2 4=1 6=81\n",
         BinBuilder().tagged(std::vector<float>(81)).bytes, "dilation"},
        {"channels", in + "Convolution c 1 1 data output 0=3 1=1 6=6\n",
         BinBuilder().tagged(std::vector<float>(6)).bytes, "expects 2 input channels but gets 3"},
        {"output channels", in + "Convolution c 1 1 data output 0=9 1=1 6=27\n",
         BinBuilder().tagged(std::vector<float>(27)).bytes, "9 channels instead of 3"},
        {"activation", in + "Convolution c 1 1 data output 0=9 1=1 6=27 9=5\n", w27, "activation type 5"},
        {"bilinear", in + "Interp i 1 1 data output 0=2 1=2.0 2=2.0\n", "", "nearest"},
        {"fractional", in + "Interp i 1 1 data output 0=1 1=1.5 2=1.5\n", "", "whole enlargement"},
        {"shuffle mode", in + "PixelShuffle p 1 1 data output 0=1 1=2\n", "", "mode 2"},
        {"concat axis", in + "Concat c 1 1 data output 0=1\n", "", "along channels"},
        {"binary pow", in + "BinaryOp b 1 1 data output 0=6 1=1 2=2.0\n", "", "operation 6"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // errorOf runs a second time only if the expectation fails, to print the message.
        EXPECT_NE(errorOf(c.param, c.bin).find(c.expected), std::string::npos) << errorOf(c.param, c.bin);
    }
}

namespace {

int countKind(const Graph &graph, Node::Kind kind) {
    return int(std::count_if(graph.nodes().begin(), graph.nodes().end(),
                             [&](const Node &node) { return node.kind == kind; }));
}

} // namespace

// Folding replaces an enlargement and the convolution after it by one PhaseConv node. The cases
// that must not fold each change one condition: the factor, its direction, the kernel's shape, or
// who else reads the enlarged blob.
TEST(ModelGraph, FoldsOnlyAnEnlargementThatOnlyA3x3ConvolutionReads) {
    const std::string in = "7767517\n3 3\nInput in 0 1 data\n";
    const std::string up2 = "Interp up 1 1 data u 0=1 1=2.000000e+00 2=2.000000e+00\n";
    const std::string w81 = BinBuilder().tagged(someWeights(81, 1)).bytes;
    struct Case {
        const char *name;
        std::string param, bin;
        bool folds;
    };
    // The case enlarged in one direction adds a second Interp for the other one, so that the whole
    // model still has a single scale of 2.
    const Case cases[] = {
        {"3x3, padding 1", in + up2 + "Convolution c 1 1 u output 0=3 1=3 4=1 6=81\n", w81, true},
        {"with bias and activation", in + up2 + "Convolution c 1 1 u output 0=3 1=3 4=1 5=1 6=81 9=1\n",
         BinBuilder().tagged(someWeights(81, 1)).raw(someWeights(3, 2)).bytes, true},
        {"enlarged three times",
         in + "Interp up 1 1 data u 0=1 1=3.000000e+00 2=3.000000e+00\n" +
             "Convolution c 1 1 u output 0=3 1=3 4=1 6=81\n",
         w81, false},
        {"enlarged in one direction",
         "7767517\n4 4\nInput in 0 1 data\n"
         "Interp up 1 1 data u 0=1 1=2.000000e+00 2=1.000000e+00\n"
         "Convolution c 1 1 u c 0=3 1=3 4=1 6=81\n"
         "Interp up2 1 1 c output 0=1 1=1.000000e+00 2=2.000000e+00\n",
         w81, false},
        {"3 wide, 1 high", in + up2 + "Convolution c 1 1 u output 0=3 1=3 11=1 4=1 14=0 6=27\n",
         BinBuilder().tagged(someWeights(27, 1)).bytes, false},
        {"1x1", in + up2 + "Convolution c 1 1 u output 0=3 1=1 6=9\n",
         BinBuilder().tagged(someWeights(9, 1)).bytes, false},
        {"the enlargement read again",
         "7767517\n5 6\nInput in 0 1 data\n" + up2 + "Split s 1 2 u u1 u2\n" +
             "Convolution c 1 1 u1 c 0=3 1=3 4=1 6=81\n" + "BinaryOp add 2 1 c u2 output 0=0\n",
         w81, false},
        {"the enlargement is the output",
         "7767517\n2 2\nInput in 0 1 data\n"
         "Interp up 1 1 data output 0=1 1=2.000000e+00 2=2.000000e+00\n",
         "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m = makeModel(c.param, c.bin);
        // The second option turns folding off, giving a plain graph of the same model to compare
        // with.
        Graph folded(m), unfolded(m, GraphOptions{true, false});
        EXPECT_EQ(countKind(folded, Node::Kind::PhaseConv), c.folds ? 1 : 0);
        // Where nothing folds, the number is taken from the unfolded graph, as a case may hold
        // more than one enlargement.
        EXPECT_EQ(countKind(folded, Node::Kind::Nearest),
                  c.folds ? 0 : countKind(unfolded, Node::Kind::Nearest));
        // The same model seen from outside: its scale, its reach and its result's shape.
        EXPECT_EQ(folded.scale(), unfolded.scale());
        EXPECT_EQ(folded.receptiveRadius(), unfolded.receptiveRadius());
        EXPECT_EQ(folded.inferShapes(7, 5)[folded.outputBlob()],
                  unfolded.inferShapes(7, 5)[unfolded.outputBlob()]);
    }
}

TEST(ModelGraph, AJoinRepeatingAnEarlierOnesPartsStartsFromIt) {
    // Dense-block joins as models list them: [x, a], then [x, a, b] with every part again.
    const std::string param = "7767517\n8 11\nInput in 0 1 data\n"
                              "Split s 1 3 data x1 x2 x3\n"
                              "Convolution a 1 1 x1 a 0=3 1=1 6=9\n"
                              "Split sa 1 2 a a1 a2\n"
                              "Concat j1 2 1 x2 a1 j1\n"
                              "Convolution b 1 1 j1 b 0=3 1=1 6=18\n"
                              "Concat j2 3 1 x3 a2 b j2\n"
                              "Convolution out 1 1 j2 output 0=3 1=1 6=27\n";
    // Weight counts follow the joins: b reads 3 + 3 channels (18 weights), the last layer 3 + 3 +
    // 3 (27).
    Model m = makeModel(
        param,
        BinBuilder().tagged(someWeights(9, 1)).tagged(someWeights(18, 2)).tagged(someWeights(27, 3)).bytes);
    Graph g(m);
    const Node *first = nullptr, *second = nullptr;
    // The first join met goes to first, a later one to second. The model has exactly two, so
    // nothing is overwritten.
    for (const Node &node : g.nodes())
        if (node.kind == Node::Kind::Concat)
            (first ? second : first) = &node;
    ASSERT_TRUE(first && second);
    // The inputs are data and a, not x2 and a1: the outputs of a Split stand for the blob it
    // copies. Without that, the shared start of the two joins would not be seen.
    EXPECT_EQ(first->inputs, (std::vector<int>{m.blobIndex("data"), m.blobIndex("a")}));
    // Listed as x3, a2, b, but the first two are what j1 already holds, so j1 takes their place.
    EXPECT_EQ(second->inputs, (std::vector<int>{m.blobIndex("j1"), m.blobIndex("b")}));
    // The shape is unchanged by the rewrite: 6 channels from j1 and 3 from b.
    EXPECT_EQ(g.inferShapes(4, 4)[m.blobIndex("j2")].c, 9);
}
