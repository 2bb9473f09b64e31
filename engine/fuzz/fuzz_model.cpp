// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile model files: the description and the weights, separated by the first NUL byte.
#include "errors.h"
#include "graph.h"
#include "model.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// An input of "ab", NUL, "cd" gives the description "ab" and the weights "cd"; without a NUL the
// weights are empty. EngineError is the expected way to reject an input, so any other exception
// escapes and the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view all(reinterpret_cast<const char *>(data), size);
    const size_t split = all.find('\0');
    std::string_view param = all.substr(0, split);
    std::string_view bin = split == std::string_view::npos ? std::string_view{} : all.substr(split + 1);
    try {
        corvane::engine::Model model = corvane::engine::parseModelParam(param);
        corvane::engine::loadModelWeights(model, bin);
        corvane::engine::Graph graph(model);
        graph.inferShapes(40, 31);
    } catch (const corvane::engine::EngineError &) {
    }
    return 0;
}
