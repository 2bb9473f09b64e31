// SPDX-License-Identifier: GPL-3.0-or-later
#include "model.h"

#include "errors.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace corvane::engine {

namespace {

// Reads a model from a text description and a binary weights file. parseModelParam turns the text
// into layers whose inputs and outputs are indices into Model::blobNames; loadModelWeights then
// walks those layers in file order and gives each convolution and PReLU its share of the bytes.
// The sizes come from the parsed parameters rather than from the weights file, so the description
// has to be parsed first and the layer order must not change in between. Input that breaks a rule
// ends in an EngineError that names the line, layer or file where one is known.
constexpr int kMagic = 7767517;
// Keys at or below this value mark arrays, and the distance below it is the real key. Keys above
// it, small negative ones included, are plain values.
constexpr int kArrayKeyBase = -23300;
// Bounds that no real model comes near; they keep a hostile file from asking for absurd sizes.
constexpr int kMaxLayers = 100000;
constexpr int kMaxBlobs = 200000;
constexpr int kMaxLayerIo = 4096;
constexpr int kMaxArray = 65536;
// Counts values, not bytes: 2^28 of them take 1 GiB as fp32, so the later multiplication by 4
// stays far from overflow in a 64-bit size_t.
constexpr int64_t kMaxWeights = int64_t(1) << 28;
// A model's files are read whole, so each is bounded: 4 GB holds four layers of the largest
// size a layer may have.
constexpr uint64_t kMaxModelFileBytes = uint64_t(4) << 30;

constexpr uint32_t kTagFp32 = 0;
constexpr uint32_t kTagFp16 = 0x01306B47;

// The returned views point into the caller's text, so they are valid only as long as that text is.
// Runs of separators yield no empty words, and '\r' counts as a separator so that files with CRLF
// line ends parse the same.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        // Trailing blanks leave start at the end of the line, where no word begins.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Succeeds only when the whole text is one number that fits an int. from_chars takes no leading
// blank or plus sign. On "12x" it still writes 12 to out before the end check returns false, so
// out must not be used after a failure.
bool parseInt(std::string_view text, int &out) {
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Picks the reading from the spelling: a point, an exponent, "inf" or "nan" makes it a float,
// anything else must be an int. Both fields are filled either way, so "1.5" gives f = 1.5 and i =
// 1, while "3" gives i = 3 and f = 3.0.
bool parseValue(std::string_view text, ParamValue &out) {
    if (text.find_first_of(".eE") != std::string_view::npos || text.find("inf") != std::string_view::npos ||
        text.find("nan") != std::string_view::npos) {
        float f = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
        if (ec != std::errc() || ptr != text.data() + text.size())
            return false;
        out.isFloat = true;
        out.f = f;
        // Converting a float outside int's range is undefined behaviour, so only magnitudes below
        // 2e9, just under the int limit of 2147483647, are truncated. "3e9", infinities and NaN
        // leave i at 0.
        out.i = (std::isfinite(f) && std::fabs(f) < 2e9f) ? int(f) : 0;
        return true;
    }
    int i = 0;
    if (!parseInt(text, i))
        return false;
    out.isFloat = false;
    out.i = i;
    out.f = float(i);
    return true;
}

LayerType layerTypeFromName(std::string_view name, int lineNumber) {
    // The string_view keys refer to string literals, which live as long as the program, so the
    // static map never holds a dangling key.
    static const std::unordered_map<std::string_view, LayerType> types = {
        {"Input", LayerType::Input},     {"Convolution", LayerType::Convolution},
        {"Split", LayerType::Split},     {"Concat", LayerType::Concat},
        {"Eltwise", LayerType::Eltwise}, {"BinaryOp", LayerType::BinaryOp},
        {"ReLU", LayerType::ReLU},       {"PReLU", LayerType::PReLU},
        {"Interp", LayerType::Interp},   {"PixelShuffle", LayerType::PixelShuffle},
    };
    auto it = types.find(name);
    if (it == types.end())
        throw EngineError("unknown layer type " + std::string(name) + " on line " +
                          std::to_string(lineNumber) + " of the model");
    return it->second;
}

[[noreturn]] void malformed(int lineNumber, const std::string &what) {
    throw EngineError("malformed model description, line " + std::to_string(lineNumber) + ": " + what);
}

// A cursor over the weight bytes. The data is not copied, so the buffer must outlive the reader.
// Every read first calls need, which keeps m_pos at or below the data size.
class BinReader {
public:
    explicit BinReader(std::string_view data) : m_data(data) {}

    void need(size_t bytes, const std::string &layer) const {
        // Compares with the bytes left instead of adding to m_pos, since the sum could wrap
        // around. The subtraction cannot, because m_pos never passes the end.
        if (bytes > m_data.size() - m_pos)
            throw EngineError("model weights file is shorter than the model description announces"
                              " (at layer " +
                              layer + ")");
    }

    uint32_t readTag(const std::string &layer) {
        need(4, layer);
        uint32_t tag;
        // memcpy works at any address, whereas a cast to uint32_t would need an aligned one. The
        // bytes are taken in the host's order.
        std::memcpy(&tag, m_data.data() + m_pos, 4);
        m_pos += 4;
        return tag;
    }

    std::vector<float> readFloats(size_t count, const std::string &layer) {
        // Checked before the vector is allocated, so a large announced count with little data
        // behind it fails without claiming the memory.
        need(count * 4, layer);
        std::vector<float> values(count);
        std::memcpy(values.data(), m_data.data() + m_pos, count * 4);
        m_pos += count * 4;
        return values;
    }

    std::vector<float> readHalves(size_t count, const std::string &layer) {
        size_t bytes = count * 2;
        // Half arrays are padded to a multiple of 4 bytes: 5 values take 10 bytes and occupy 12.
        // Skipping the padding puts the next tag or array at the right place, and the padding must
        // be present even at the end of the data.
        size_t padded = (bytes + 3) & ~size_t(3);
        need(padded, layer);
        std::vector<float> values(count);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(m_data.data() + m_pos);
        for (size_t i = 0; i < count; ++i)
            values[i] = halfToFloat(uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        m_pos += padded;
        return values;
    }

    // A weight array starts with a storage tag: raw fp32 or fp16.
    std::vector<float> readTagged(size_t count, const std::string &layer) {
        uint32_t tag = readTag(layer);
        if (tag == kTagFp32)
            return readFloats(count, layer);
        if (tag == kTagFp16)
            return readHalves(count, layer);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", tag);
        throw EngineError("unsupported weight storage tag " + std::string(hex) + " at layer " + layer);
    }

private:
    std::string_view m_data;
    size_t m_pos = 0;
};

std::string readWholeFile(const std::string &path, const char *what) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EngineError(std::string("cannot open model ") + what + " " + path);
    // Read at once into a buffer of the file's size: a stream that grows its buffer as it goes
    // copies the weights several times, which took longer than a small image's upscale.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg reports failure as -1, which has to be caught before the cast below turns it into a
    // huge unsigned size.
    if (size < 0 || !in)
        throw EngineError(std::string("cannot read model ") + what + " " + path);
    if (uint64_t(size) > kMaxModelFileBytes)
        throw EngineError(std::string("model ") + what + " " + path + " is larger than 4 GB");
    std::string data(size_t(size), '\0');
    in.read(data.data(), size);
    // If the file shrank since its size was taken, the buffer is cut to what arrived. The short
    // read also sets the stream's fail state, so the check for extra data below is skipped.
    data.resize(size_t(in.gcount()));
    if (in.bad())
        throw EngineError(std::string("cannot read model ") + what + " " + path);
    // A file that grew since its size was taken: the rest as well, as a whole read would.
    if (in && in.peek() != std::ifstream::traits_type::eof()) {
        std::ostringstream rest;
        rest << in.rdbuf();
        if (in.bad() || data.size() + rest.str().size() > kMaxModelFileBytes)
            throw EngineError(std::string("cannot read model ") + what + " " + path);
        data += rest.str();
    }
    return data;
}

} // namespace

// Looks at single values only: a key stored as an array gives the fallback. A value written as a
// float comes back truncated, as parseValue stored it.
int ParamDict::getInt(int key, int fallback) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second.i;
}

float ParamDict::getFloat(int key, float fallback) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second.f;
}

std::vector<ParamValue> ParamDict::getArray(int key) const {
    auto it = m_arrays.find(key);
    return it == m_arrays.end() ? std::vector<ParamValue>{} : it->second;
}

bool ParamDict::has(int key) const {
    return m_values.count(key) || m_arrays.count(key);
}

// Single values come first, then arrays, each group in ascending order. A key present in both
// maps, as from "1=..." and "-23301=...", is listed twice.
std::vector<int> ParamDict::keys() const {
    std::vector<int> result;
    for (auto &[k, v] : m_values)
        result.push_back(k);
    for (auto &[k, v] : m_arrays)
        result.push_back(k);
    return result;
}

void ParamDict::set(int key, ParamValue value) {
    // A key repeated on a layer line overwrites the earlier value, so "0=3 0=5" leaves 5.
    m_values[key] = value;
}

void ParamDict::setArray(int key, std::vector<ParamValue> values) {
    m_arrays[key] = std::move(values);
}

// A linear scan over the names. The parser keeps its own hash map instead, because it looks up a
// name for each input and output.
int Model::blobIndex(std::string_view name) const {
    for (size_t i = 0; i < blobNames.size(); ++i)
        if (blobNames[i] == name)
            return int(i);
    return -1;
}

float halfToFloat(uint16_t h) {
    // Moves the sign from bit 15 to bit 31.
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: shift until the implicit bit appears.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            // e counts the shifts beyond the first. For h = 0x0001 it takes ten shifts to reach
            // 0x400, so e = 9 and the exponent field is 103, which is 2^(103-127) = 2^-24, the
            // smallest half. The mask drops the leading bit, which a normal float implies.
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3ff) << 13;
        }
    } else if (exponent == 31) {
        // Infinity has a zero mantissa and stays infinity; a NaN keeps its mantissa bits and so
        // stays a NaN.
        bits = sign | 0x7f800000 | mantissa << 13;
    } else {
        // Rebiases the exponent from 15 to 127 and widens the mantissa from 10 to 23 bits. 0x3C00
        // has exponent 15, which becomes 127, giving 1.0.
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

Model parseModelParam(std::string_view text) {
    std::vector<std::string_view> lines;
    // The condition is <= so that text ending in a newline yields one more, empty line. nextLine
    // skips blank lines, so it does no harm.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        lines.push_back(line);
        start = end + 1;
    }

    size_t lineIndex = 0;
    // Because lineIndex is advanced past the line it returns, afterwards it equals that line's
    // number counted from 1, which is what the error messages use.
    auto nextLine = [&](std::vector<std::string_view> &words) {
        while (lineIndex < lines.size()) {
            words = splitWords(lines[lineIndex++]);
            if (!words.empty())
                return true;
        }
        return false;
    };

    std::vector<std::string_view> words;
    int magic = 0;
    if (!nextLine(words) || words.size() != 1 || !parseInt(words[0], magic) || magic != kMagic)
        throw EngineError("model description does not start with the magic number 7767517");
    int layerCount = 0, blobCount = 0;
    if (!nextLine(words) || words.size() != 2 || !parseInt(words[0], layerCount) ||
        !parseInt(words[1], blobCount))
        malformed(int(lineIndex), "expected the layer and blob counts");
    if (layerCount <= 0 || layerCount > kMaxLayers || blobCount <= 0 || blobCount > kMaxBlobs)
        malformed(int(lineIndex), "layer or blob count out of range");

    Model model;
    std::unordered_map<std::string, int> blobs;
    std::vector<bool> produced;
    for (int l = 0; l < layerCount; ++l) {
        if (!nextLine(words))
            throw EngineError("model description ends after " + std::to_string(l) + " of " +
                              std::to_string(layerCount) + " layers");
        const int lineNumber = int(lineIndex);
        if (words.size() < 4)
            malformed(lineNumber, "too few fields");
        Layer layer;
        layer.typeName = std::string(words[0]);
        layer.type = layerTypeFromName(words[0], lineNumber);
        layer.name = std::string(words[1]);
        int inCount = 0, outCount = 0;
        if (!parseInt(words[2], inCount) || !parseInt(words[3], outCount) || inCount < 0 || outCount < 0 ||
            inCount > kMaxLayerIo || outCount > kMaxLayerIo)
            malformed(lineNumber, "bad input or output count");
        // Both counts are at most 4096, so this sum cannot overflow. Once it holds, the indexing
        // of words below stays in range.
        if (words.size() < size_t(4 + inCount + outCount))
            malformed(lineNumber, "fewer blob names than announced");
        for (int i = 0; i < inCount; ++i) {
            // Inputs are resolved before this layer's outputs are registered, so a layer cannot
            // read its own output. Layers therefore end up in an order where each one follows the
            // producers of its inputs.
            auto it = blobs.find(std::string(words[4 + i]));
            if (it == blobs.end())
                malformed(lineNumber,
                          "input blob " + std::string(words[4 + i]) + " is not produced by an earlier layer");
            layer.inputs.push_back(it->second);
        }
        for (int i = 0; i < outCount; ++i) {
            std::string name(words[4 + inCount + i]);
            if (blobs.count(name))
                malformed(lineNumber, "blob " + name + " is produced twice");
            if (int(model.blobNames.size()) >= blobCount)
                malformed(lineNumber, "more blobs than the announced " + std::to_string(blobCount));
            // The index is the position in blobNames, so the map entry and the push_back must stay
            // together.
            int index = int(model.blobNames.size());
            blobs.emplace(name, index);
            model.blobNames.push_back(name);
            layer.outputs.push_back(index);
        }
        for (size_t w = 4 + inCount + outCount; w < words.size(); ++w) {
            std::string_view item = words[w];
            size_t eq = item.find('=');
            int key = 0;
            if (eq == std::string_view::npos || !parseInt(item.substr(0, eq), key))
                malformed(lineNumber, "bad parameter " + std::string(item));
            std::string_view value = item.substr(eq + 1);
            if (key <= kArrayKeyBase) {
                // For "-23310=2,0.1,0.2" the id is -23300 + 23310 = 10, the length is 2 and the
                // rest is "0.1,0.2". Without a comma the whole value is the length, so "-23310=0"
                // stores an empty array.
                int id = kArrayKeyBase - key;
                size_t comma = value.find(',');
                int count = 0;
                if (!parseInt(value.substr(0, comma), count) || count < 0 || count > kMaxArray)
                    malformed(lineNumber, "bad array length in " + std::string(item));
                std::vector<ParamValue> values;
                std::string_view rest =
                    comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
                for (int i = 0; i < count; ++i) {
                    size_t next = rest.find(',');
                    ParamValue v;
                    if (!parseValue(rest.substr(0, next), v))
                        malformed(lineNumber, "bad array value in " + std::string(item));
                    values.push_back(v);
                    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
                    // The text ran out while values are still due: "2,5" stops here after its
                    // first value, whereas "1,5,6" leaves "6" in rest and is refused after the
                    // loop.
                    if (next == std::string_view::npos && i + 1 < count)
                        malformed(lineNumber, "array shorter than announced in " + std::string(item));
                }
                if (!rest.empty())
                    malformed(lineNumber, "array longer than announced in " + std::string(item));
                layer.params.setArray(id, std::move(values));
            } else {
                ParamValue v;
                if (!parseValue(value, v))
                    malformed(lineNumber, "bad value in " + std::string(item));
                layer.params.set(key, v);
            }
        }
        model.layers.push_back(std::move(layer));
    }
    if (nextLine(words))
        malformed(int(lineIndex), "more layers than the announced " + std::to_string(layerCount));
    return model;
}

// Consumes the bytes strictly in layer order. Layers other than convolutions and PReLU take
// nothing from the data.
void loadModelWeights(Model &model, std::string_view bin) {
    BinReader reader(bin);
    for (Layer &layer : model.layers) {
        if (layer.type == LayerType::Convolution) {
            const int outputs = layer.params.getInt(0, 0);
            const int kw = layer.params.getInt(1, 0);
            // A kernel height left out means a square kernel.
            const int kh = layer.params.getInt(11, kw);
            const int64_t size = layer.params.getInt(6, 0);
            // The size must be a whole number of input channels: 64 outputs with a 3x3 kernel and
            // 1728 weights give 1728 / 576 = 3. The bounds on the left are tested first, so the
            // divisor is never zero and its product fits 64 bits.
            if (outputs <= 0 || kw <= 0 || kh <= 0 || kw > 64 || kh > 64 || size <= 0 || size > kMaxWeights ||
                outputs > kMaxWeights || size % (int64_t(outputs) * kw * kh))
                throw EngineError("convolution " + layer.name +
                                  " has inconsistent output count, kernel or weight size");
            if (layer.params.getInt(8, 0) != 0)
                throw EngineError("convolution " + layer.name +
                                  " uses int8 weights, which are not supported");
            layer.weights = reader.readTagged(size_t(size), layer.name);
            // Only the main weights carry a storage tag. The bias follows them directly as raw
            // fp32, one value per output channel, and the PReLU slopes below are untagged too.
            if (layer.params.getInt(5, 0))
                layer.bias = reader.readFloats(size_t(outputs), layer.name);
        } else if (layer.type == LayerType::PReLU) {
            const int slopes = layer.params.getInt(0, 0);
            if (slopes <= 0 || slopes > kMaxWeights)
                throw EngineError("PReLU " + layer.name + " has a bad slope count");
            layer.weights = reader.readFloats(size_t(slopes), layer.name);
        }
    }
}

Model loadModelFiles(const std::string &paramPath, const std::string &binPath) {
    std::string text = readWholeFile(paramPath, "description");
    // Parsed before the weights are opened, so a bad description fails without reading the larger
    // file. The model keeps its own strings, not views into text.
    Model model = parseModelParam(text);
    std::string bin = readWholeFile(binPath, "weights");
    loadModelWeights(model, bin);
    return model;
}

} // namespace corvane::engine
