// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::engine {

// One `k=v` value of a layer line. The text form decides whether it was written as a float
// ("1.0", "2e-1") or an integer; both readings are kept so a layer can ask for either.
struct ParamValue {
    bool isFloat = false;
    int i = 0;
    float f = 0.f;
};

class ParamDict {
public:
    int getInt(int key, int fallback) const;
    float getFloat(int key, float fallback) const;
    std::vector<ParamValue> getArray(int key) const;
    bool has(int key) const;
    std::vector<int> keys() const;

    void set(int key, ParamValue value);
    void setArray(int key, std::vector<ParamValue> values);

private:
    std::map<int, ParamValue> m_values;
    std::map<int, std::vector<ParamValue>> m_arrays;
};

enum class LayerType {
    Input,
    Convolution,
    Split,
    Concat,
    Eltwise,
    BinaryOp,
    ReLU,
    PReLU,
    Interp,
    PixelShuffle,
};

struct Layer {
    LayerType type = LayerType::Input;
    std::string typeName;
    std::string name;
    std::vector<int> inputs;  // blob indices
    std::vector<int> outputs; // blob indices
    ParamDict params;
    // Weights read from the .bin, in the model's own order: convolution weights as
    // [out][in][kh][kw] and the bias; PReLU slopes.
    std::vector<float> weights;
    std::vector<float> bias;
};

struct Model {
    std::vector<Layer> layers;
    std::vector<std::string> blobNames;
    int blobIndex(std::string_view name) const; // -1 when absent
};

// Reads the text description. Fails with EngineError on a malformed file or an unknown layer type.
Model parseModelParam(std::string_view text);

// Fills the layers' weights from the .bin bytes. Fails when the data is shorter than the
// description announces or uses a storage tag other than fp32 and fp16.
void loadModelWeights(Model &model, std::string_view bin);

// Reads both files of a model from disk.
Model loadModelFiles(const std::string &paramPath, const std::string &binPath);

float halfToFloat(uint16_t h);

} // namespace corvane::engine
