// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Winograd convolution for fp32 3x3 stride-1 layers: F(4x4, 3x3) or F(2x2, 3x3). Each tile of
// tile x tile outputs reads a (tile + 2) x (tile + 2) patch of the input; the patches are
// transformed, multiplied by the transformed weights as (tile + 2)^2 matrix products over the
// channels (oneDNN matmul), and the products transformed back, with the bias and the merged
// element-wise steps applied on the way out.
//
// The tile grid is anchored to the layer's output rows and columns (its rows start at a phase
// of the layer's own), so an output pixel's bits depend only on its tile's input patch: a band
// of rows computed on its own equals the same rows of the whole layer when the band starts on a
// tile row. Within a layer every product has the same shape for a given width (a tile row is
// split into equal segments), whatever rows are computed.

#include "graph.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane::engine {

struct Runtime;

// A float tensor of 1 x c x h x w in memory: channels-last, planar, or in blocks of channels.
// Element (ch, y, x) sits at data + (ch / block) * blockStride + (ch % block) * channelStride
// + y * rowStride + x * pixelStride.
struct TensorView {
    float *data = nullptr;
    int c = 0, h = 0, w = 0;
    int block = 1;
    ptrdiff_t blockStride = 0, channelStride = 1, rowStride = 0, pixelStride = 0;

    float *at(int ch, int y, int x) const {
        return data + (ch / block) * blockStride + (ch % block) * channelStride + y * rowStride +
               x * pixelStride;
    }
};

// True when a view can describe memory of this descriptor (f32, plain or blocked by channels).
bool viewable(const dnnl::memory::desc &md);
TensorView viewOf(const dnnl::memory &mem);

class Winograd {
public:
    // Output tiles of tile x tile pixels (4 or 2) for a layer whose result is width pixels wide.
    // Transforms the weights (once per layer, kept by the runtime) and makes the products'
    // kernels.
    Winograd(Runtime &runtime, const Node &node, const Layer &layer, int tile, int width);
    ~Winograd();
    Winograd(const Winograd &) = delete;
    Winograd &operator=(const Winograd &) = delete;

    int tile() const { return m_tile; }
    // Working memory of a run, beyond the tensors.
    size_t scratchBytes() const;
    // The same before the kernel is made: at least scratchBytes().
    static size_t estimateBytes(const Node &node, int tile, int width);
    // The kernel of the products, for the plan's log.
    std::string productKernel() const;

    // The operands of one run. src holds input rows [srcRow, srcRow + src.h) of an input
    // inHeight rows high (rows outside it are zero, the layer's padding); dst and each merged
    // operand hold output rows [dstRow, dstRow + dst.h). Computes output rows [y0, y1); tile
    // rows start on the output rows phase + k * tile (the first one may start above row 0), and
    // the input rows the tiles of [y0, y1) read must be in src where they lie inside the input.
    struct Rows {
        TensorView src;
        int srcRow = 0, inHeight = 0;
        TensorView dst;
        int dstRow = 0;
        std::vector<TensorView> operands;
        int y0 = 0, y1 = 0;
        int phase = 0;
    };
    // scratch: scratchBytes() bytes. Throws dnnl::error from the products.
    void run(const Rows &rows, void *scratch) const;

private:
    struct Products;
    // How a tile row is cut into segments for a result of some width.
    struct Geometry {
        int tilesPerRow = 0;
        int segments = 0, segment = 0; // each tile row in segments of segment tiles (the last shorter)
        size_t threadBytes = 0;        // one segment's transformed input and products
    };
    static Geometry geometry(const Node &node, int tile, int width);
    // Segment `item` of the run (counted from its first tile row) on this thread.
    void segment(const Rows &rows, const void *job, int item, int thread, char *scratch) const;

    const Node &m_node;
    int m_tile = 4, m_alpha = 6;
    int m_inC = 0, m_outC = 0;
    int m_width = 0; // output columns
    int m_tilesPerRow = 0, m_segments = 0, m_segment = 0;
    int m_threads = 1;
    int m_isa = 0;             // which build of the transforms runs
    std::vector<float> m_bias; // zeros when the layer has none
    std::unique_ptr<Products> m_products;
};

} // namespace corvane::engine
