// SPDX-License-Identifier: GPL-3.0-or-later
// Winograd convolution (see winograd.h). The transforms work on a chunk of channels at a time
// as one vector of the compiler's vector extension, built three times (AVX-512, AVX2 and the
// baseline, each with its vector width) and picked by the instruction set oneDNN runs with, so
// that a cap on oneDNN's (DNNL_MAX_CPU_ISA) caps ours too. This file is compiled without floating-point
// contraction: every build computes a channel with the same operations, in the same order, whatever the
// vector width or layout it comes in.
#include "plan/winograd.h"

#include "errors.h"
#include "plan/runtime.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

// A tile row is cut into segments, all as long as each other but the last, whose transformed
// tiles and products take about kThreadBytes: one thread transforms a segment, multiplies it
// and transforms it back while it stays in that core's cache. Segments of 1 MB rather than
// 512 KB made fp32 capped to AVX2 2 to 3% faster (oneDNN's gemm behind the products there
// costs some microseconds a call) and AVX-512 no slower.
constexpr size_t kThreadBytes = size_t(1024) << 10;
constexpr int kMinSegment = 8, kMaxSegment = 128;
// What a product kernel is expected to take as scratch space, at most (for estimates).
constexpr size_t kProductScratch = size_t(256) << 10;

// Channels a chunk holds at most: one vector of the widest build.
constexpr int kMaxLanes = 16;

// L floats in a vector of the compiler's vector extension.
template <int L> struct Vector { typedef float type __attribute__((vector_size(L * sizeof(float)))); };
template <int L> struct DoubleVector {
    typedef double type __attribute__((vector_size(L * sizeof(double))));
};

size_t alignUp(size_t bytes) {
    return (bytes + 63) / 64 * 64;
}

// How the channels of a chunk sit in a tensor: next to each other (channels-last, or within a
// block), as two blocks of 8 (a chunk of 16), or anywhere (a gather).
struct Lanes {
    enum Kind { Together, TwoBlocks, Apart } kind = Together;
    int n = 0;           // channels in the chunk
    ptrdiff_t first = 0; // where the chunk's first channel sits at the tensor's first pixel
    ptrdiff_t second = 0;
    ptrdiff_t offset[kMaxLanes] = {};
};

Lanes lanesOf(const TensorView &view, int c0, int lanesPerChunk) {
    Lanes lanes;
    lanes.n = std::min(lanesPerChunk, view.c - c0);
    lanes.first = view.at(c0, 0, 0) - view.data;
    if (view.channelStride == 1 && c0 % view.block + lanes.n <= view.block) {
        lanes.kind = Lanes::Together;
    } else if (view.channelStride == 1 && view.block == 8 && c0 % 8 == 0 && lanes.n == 16) {
        lanes.kind = Lanes::TwoBlocks;
        lanes.second = view.at(c0 + 8, 0, 0) - view.at(c0, 0, 0);
    } else {
        lanes.kind = Lanes::Apart;
        for (int l = 0; l < lanes.n; ++l)
            lanes.offset[l] = view.at(c0 + l, 0, 0) - view.at(c0, 0, 0);
    }
    return lanes;
}

template <typename V> [[gnu::always_inline]] inline V load(const float *p, const Lanes &lanes) {
    constexpr int L = sizeof(V) / sizeof(float);
    V v = {};
    if (lanes.kind == Lanes::Together && lanes.n == L) {
        std::memcpy(&v, p, sizeof v);
    } else if (lanes.kind == Lanes::TwoBlocks) {
        std::memcpy(&v, p, sizeof v / 2);
        std::memcpy(reinterpret_cast<char *>(&v) + sizeof v / 2, p + lanes.second, sizeof v / 2);
    } else if (lanes.kind == Lanes::Together) {
        for (int l = 0; l < lanes.n; ++l)
            v[l] = p[l];
    } else {
        for (int l = 0; l < lanes.n; ++l)
            v[l] = p[lanes.offset[l]];
    }
    return v;
}

template <typename V> [[gnu::always_inline]] inline void store(float *p, const Lanes &lanes, V v) {
    constexpr int L = sizeof(V) / sizeof(float);
    if (lanes.kind == Lanes::Together && lanes.n == L) {
        std::memcpy(p, &v, sizeof v);
    } else if (lanes.kind == Lanes::TwoBlocks) {
        std::memcpy(p, &v, sizeof v / 2);
        std::memcpy(p + lanes.second, reinterpret_cast<const char *>(&v) + sizeof v / 2, sizeof v / 2);
    } else if (lanes.kind == Lanes::Together) {
        for (int l = 0; l < lanes.n; ++l)
            p[l] = v[l];
    } else {
        for (int l = 0; l < lanes.n; ++l)
            p[lanes.offset[l]] = v[l];
    }
}

// The three matrices of F(tile x tile, 3x3) (Lavin and Gray): the input B^T and the output A^T,
// applied along one dimension, and the weights' G.
template <int T> struct Transform;

template <> struct Transform<4> {
    template <typename V> [[gnu::always_inline]] static inline void input(const V d[6], V t[6]) {
        const V a = d[4] - d[2] * 4.f, b = d[3] - d[1] * 4.f;
        const V c = d[4] - d[2], e = (d[3] - d[1]) * 2.f;
        t[0] = d[0] * 4.f - d[2] * 5.f + d[4];
        t[1] = a + b;
        t[2] = a - b;
        t[3] = c + e;
        t[4] = c - e;
        t[5] = d[1] * 4.f - d[3] * 5.f + d[5];
    }
    template <typename V> [[gnu::always_inline]] static inline void output(const V m[6], V y[4]) {
        const V s1 = m[1] + m[2], d1 = m[1] - m[2], s2 = m[3] + m[4], d2 = m[3] - m[4];
        y[0] = m[0] + s1 + s2;
        y[1] = d1 + d2 * 2.f;
        y[2] = s1 + s2 * 4.f;
        y[3] = d1 + d2 * 8.f + m[5];
    }
    static constexpr double weights[6][3] = {{1. / 4, 0, 0},
                                             {-1. / 6, -1. / 6, -1. / 6},
                                             {-1. / 6, 1. / 6, -1. / 6},
                                             {1. / 24, 1. / 12, 1. / 6},
                                             {1. / 24, -1. / 12, 1. / 6},
                                             {0, 0, 1}};
};

template <> struct Transform<2> {
    template <typename V> [[gnu::always_inline]] static inline void input(const V d[4], V t[4]) {
        t[0] = d[0] - d[2];
        t[1] = d[1] + d[2];
        t[2] = d[2] - d[1];
        t[3] = d[1] - d[3];
    }
    template <typename V> [[gnu::always_inline]] static inline void output(const V m[4], V y[2]) {
        y[0] = m[0] + m[1] + m[2];
        y[1] = m[1] - m[2] - m[3];
    }
    static constexpr double weights[4][3] = {{1, 0, 0}, {.5, .5, .5}, {.5, -.5, .5}, {0, 0, 1}};
};

// u = G g G^T for each pair of channels of weights [out][in][3][3], in double precision, into
// values as [position][in][out]. L output channels at a time, one per lane: each lane does what
// one channel alone would, so every build gives the same bits.
template <int T, int L>
[[gnu::always_inline]] inline void transformWeightsIn(const float *weights, int inC, int outC,
                                                      float *values) {
    constexpr int A = T + 2;
    constexpr auto &G = Transform<T>::weights;
    using D = typename DoubleVector<L>::type;
#pragma omp parallel for
    for (int i = 0; i < inC; ++i)
        for (int o0 = 0; o0 < outC; o0 += L) {
            const int n = std::min(L, outC - o0);
            D g[9];
            for (int k = 0; k < 9; ++k)
                for (int l = 0; l < L; ++l)
                    g[k][l] = l < n ? double(weights[(size_t(o0 + l) * inC + i) * 9 + k]) : 0.;
            D left[A][3]; // G g
#pragma GCC unroll 8
            for (int r = 0; r < A; ++r)
                for (int kx = 0; kx < 3; ++kx)
                    left[r][kx] = G[r][0] * g[kx] + G[r][1] * g[3 + kx] + G[r][2] * g[6 + kx];
#pragma GCC unroll 8
            for (int r = 0; r < A; ++r)
#pragma GCC unroll 8
                for (int c = 0; c < A; ++c) {
                    const D u = left[r][0] * G[c][0] + left[r][1] * G[c][1] + left[r][2] * G[c][2];
                    float *to = values + (size_t(r * A + c) * inC + i) * outC + o0;
                    for (int l = 0; l < n; ++l)
                        to[l] = float(u[l]);
                }
        }
}

// What the transforms of one run share.
struct Job {
    const Winograd::Rows *rows;
    const Node *node;
    int inC, outC, width, tilesPerRow, segments, segment;
    int firstRow, phase; // the run's first tile row, which starts on output row phase + firstRow * T
    const float *bias;
    // How each chunk of channels sits in each tensor.
    const Lanes *srcLanes, *dstLanes;
    const std::vector<std::vector<Lanes>> *operandLanes;
};

// Tile t of segment slot `unit`: its place in the image.
struct TilePlace {
    int row, col, tiles; // tile row and column, tiles in its segment
};

inline TilePlace placeOf(const Job &job, int unit, int t) {
    const int seg = unit % job.segments;
    const int first = seg * job.segment;
    return {job.firstRow + unit / job.segments, first + t, std::min(job.segment, job.tilesPerRow - first)};
}

template <typename V, bool Full> [[gnu::always_inline]] inline V loadSome(const float *p, int n) {
    V v = {};
    if (Full)
        std::memcpy(&v, p, sizeof v);
    else
        for (int l = 0; l < n; ++l)
            v[l] = p[l];
    return v;
}

template <typename V, bool Full> [[gnu::always_inline]] inline void storeSome(float *p, int n, V v) {
    if (Full)
        std::memcpy(p, &v, sizeof v);
    else
        for (int l = 0; l < n; ++l)
            p[l] = v[l];
}

// One chunk of channels of a tile's input patch into v, the segment's [position][tile][channel]
// from the chunk's first value of the tile on. Inside: the whole patch lies in the input and
// the chunk's channels sit together, so that the patch loads straight from p (the chunk at the
// patch's first pixel); otherwise each value goes through load() or is zero.
template <int T, typename V, bool Inside, bool Full>
[[gnu::always_inline]] inline void inputChunk(const Job &job, const float *p, const Lanes &lanes,
                                              const bool *rowIn, const bool *colIn, float *v,
                                              size_t positionStride) {
    constexpr int A = T + 2;
    const TensorView &src = job.rows->src;
    V rows[A][A];
#pragma GCC unroll 8
    for (int i = 0; i < A; ++i) {
        V d[A];
#pragma GCC unroll 8
        for (int j = 0; j < A; ++j) {
            const float *q = p + i * src.rowStride + j * src.pixelStride;
            if (Inside)
                std::memcpy(&d[j], q, sizeof(V));
            else
                d[j] = rowIn[i] && colIn[j] ? load<V>(q, lanes) : V{};
        }
        Transform<T>::input(d, rows[i]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < A; ++j) {
        V column[A], done[A];
#pragma GCC unroll 8
        for (int i = 0; i < A; ++i)
            column[i] = rows[i][j];
        Transform<T>::input(column, done);
#pragma GCC unroll 8
        for (int i = 0; i < A; ++i)
            storeSome<V, Full>(v + (i * A + j) * positionStride, lanes.n, done[i]);
    }
}

// Transforms the input patch of one tile into v (the segment's [position][tile][channel]).
template <int T, int L>
[[gnu::always_inline]] inline void inputTile(const Job &job, const TilePlace &place, int t, float *v) {
    using V = typename Vector<L>::type;
    constexpr int A = T + 2;
    const Winograd::Rows &rows = *job.rows;
    const TensorView &src = rows.src;
    const int y0 = place.row * T + job.phase - job.node->padTop, x0 = place.col * T - job.node->padLeft;
    bool rowIn[A], colIn[A], inside = true;
    for (int i = 0; i < A; ++i) {
        rowIn[i] = y0 + i >= 0 && y0 + i < rows.inHeight;
        colIn[i] = x0 + i >= 0 && x0 + i < src.w;
        inside = inside && rowIn[i] && colIn[i];
    }
    const size_t positionStride = size_t(place.tiles) * job.inC;
    float *base = v + size_t(t) * job.inC;
    for (int c0 = 0, chunk = 0; c0 < job.inC; c0 += L, ++chunk) {
        const Lanes &lanes = job.srcLanes[chunk];
        // The patch's first pixel, which may lie outside the input: only its address is taken.
        const float *p = src.data + lanes.first + ptrdiff_t(y0 - rows.srcRow) * src.rowStride +
                         ptrdiff_t(x0) * src.pixelStride;
        const bool full = lanes.n == L;
        if (inside && full && lanes.kind == Lanes::Together)
            inputChunk<T, V, true, true>(job, p, lanes, rowIn, colIn, base + c0, positionStride);
        else if (full)
            inputChunk<T, V, false, true>(job, p, lanes, rowIn, colIn, base + c0, positionStride);
        else
            inputChunk<T, V, false, false>(job, p, lanes, rowIn, colIn, base + c0, positionStride);
    }
}

template <typename V> [[gnu::always_inline]] inline V postOps(const Job &job, V v, int chunk, int y, int x) {
    int operand = 0;
    for (const PostOp &op : job.node->post) {
        switch (op.kind) {
        case PostOp::Kind::Relu:
            v = v > 0.f ? v : v * op.a;
            break;
        case PostOp::Kind::Linear:
            v = v * op.a + op.b;
            break;
        case PostOp::Kind::Clip:
            v = v < op.a ? V{} + op.a : v;
            v = v > op.b ? V{} + op.b : v;
            break;
        default: {
            const TensorView &view = job.rows->operands[operand];
            const Lanes &lanes = (*job.operandLanes)[operand][chunk];
            const V w = load<V>(view.data + lanes.first + (y - job.rows->dstRow) * view.rowStride +
                                    x * view.pixelStride,
                                lanes);
            ++operand;
            switch (op.kind) {
            case PostOp::Kind::Add:
                v = v + w;
                break;
            case PostOp::Kind::Sub:
                v = v - w;
                break;
            case PostOp::Kind::Mul:
                v = v * w;
                break;
            case PostOp::Kind::Max:
                v = v > w ? v : w;
                break;
            case PostOp::Kind::Min:
                v = v < w ? v : w;
                break;
            default:
                break;
            }
        }
        }
    }
    return v;
}

// One chunk of channels of a tile's products (from m, the chunk's first value of the tile in
// the segment's [position][tile][channel]) into its output pixels, with the bias and the merged
// steps.
template <int T, typename V, bool Full>
[[gnu::always_inline]] inline void outputChunk(const Job &job, const TilePlace &place, const float *m,
                                               size_t positionStride, int c0, int chunk) {
    constexpr int A = T + 2, L = sizeof(V) / sizeof(float);
    const Winograd::Rows &rows = *job.rows;
    const int n = std::min(L, job.outC - c0);
    const int oy = place.row * T + job.phase, ox = place.col * T;
    const int yEnd = std::min(T, rows.y1 - oy), xEnd = std::min(T, job.width - ox);
    const int yBegin = std::max(0, rows.y0 - oy);
    V rowsOut[A][T];
#pragma GCC unroll 8
    for (int i = 0; i < A; ++i) {
        V s[A];
#pragma GCC unroll 8
        for (int j = 0; j < A; ++j)
            s[j] = loadSome<V, Full>(m + (i * A + j) * positionStride, n);
        Transform<T>::output(s, rowsOut[i]);
    }
    V bias;
    std::memcpy(&bias, job.bias + c0, sizeof bias);
    const Lanes &lanes = job.dstLanes[chunk];
    const bool together = Full && lanes.kind == Lanes::Together;
    const bool plain = job.node->post.empty();
    for (int x = 0; x < xEnd; ++x) {
        V column[A], y[T];
#pragma GCC unroll 8
        for (int i = 0; i < A; ++i)
            column[i] = rowsOut[i][x];
        Transform<T>::output(column, y);
        for (int r = yBegin; r < yEnd; ++r) {
            V v = y[r] + bias;
            if (!plain)
                v = postOps(job, v, chunk, oy + r, ox + x);
            float *p = rows.dst.data + lanes.first + (oy + r - rows.dstRow) * rows.dst.rowStride +
                       (ox + x) * rows.dst.pixelStride;
            if (together)
                std::memcpy(p, &v, sizeof v);
            else
                store(p, lanes, v);
        }
    }
}

// Transforms one tile's products m (the segment's [position][tile][channel]) into its output
// pixels.
template <int T, int L>
[[gnu::always_inline]] inline void outputTile(const Job &job, const TilePlace &place, int t, const float *m) {
    using V = typename Vector<L>::type;
    const size_t positionStride = size_t(place.tiles) * job.outC;
    for (int c0 = 0, chunk = 0; c0 < job.outC; c0 += L, ++chunk) {
        const float *base = m + size_t(t) * job.outC + c0;
        if (job.outC - c0 >= L)
            outputChunk<T, V, true>(job, place, base, positionStride, c0, chunk);
        else
            outputChunk<T, V, false>(job, place, base, positionStride, c0, chunk);
    }
}

// Asks for the input pixels a tile reads that the one before it did not, ahead of time: the
// tiles read their pixels in an order the hardware's prefetchers do not follow.
template <int T> [[gnu::always_inline]] inline void prefetchTile(const Job &job, const TilePlace &place) {
    constexpr int A = T + 2;
    const Winograd::Rows &rows = *job.rows;
    const TensorView &src = rows.src;
    const int y0 = place.row * T + job.phase - job.node->padTop, x0 = place.col * T - job.node->padLeft;
    // The new columns of a row, in each block of channels: one run of bytes, or one per pixel
    // where the pixels hold more channels than the layer reads (a slot of a joined buffer).
    const int xa = std::max(x0 + A - T, 0), xb = std::min(x0 + A, src.w);
    if (xa >= xb)
        return;
    const int blocks = (job.inC + src.block - 1) / src.block;
    const int used = std::min(job.inC, src.block);
    const bool dense = src.pixelStride == used;
    const size_t span = (dense ? size_t(xb - xa) * used : size_t(used)) * sizeof(float);
    const int runs = dense ? 1 : xb - xa;
    for (int i = 0; i < A; ++i) {
        const int y = y0 + i;
        if (y < 0 || y >= rows.inHeight)
            continue;
        for (int b = 0; b < blocks; ++b)
            for (int r = 0; r < runs; ++r) {
                const char *p = reinterpret_cast<const char *>(src.data + b * src.blockStride +
                                                               (y - rows.srcRow) * src.rowStride +
                                                               (xa + r) * src.pixelStride);
                for (size_t at = 0; at < span; at += 64)
                    __builtin_prefetch(p + at);
            }
    }
}

template <int T, int L> void inputTiles(const Job &job, int unit, int from, int to, float *v) {
    const TilePlace first = placeOf(job, unit, 0);
    for (int t = from; t < std::min(to, first.tiles); ++t) {
        if (t + 1 < first.tiles && job.rows->src.channelStride == 1)
            prefetchTile<T>(job, {first.row, first.col + t + 1, first.tiles});
        inputTile<T, L>(job, {first.row, first.col + t, first.tiles}, t, v);
    }
}

template <int T, int L> void outputTiles(const Job &job, int unit, int from, int to, const float *m) {
    const TilePlace first = placeOf(job, unit, 0);
    for (int t = from; t < std::min(to, first.tiles); ++t)
        outputTile<T, L>(job, {first.row, first.col + t, first.tiles}, t, m);
}

// Each build's transforms take the vector width of its instruction set: 16 lanes (AVX-512), 8
// (AVX2) or 4 (the baseline's SSE2).
#define CORVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,fma"), flatten))
#define CORVANE_AVX2 __attribute__((target("avx2,fma"), flatten))

template <int T> CORVANE_AVX512 void inputTilesAvx512(const Job &j, int u, int a, int b, float *v) {
    inputTiles<T, 16>(j, u, a, b, v);
}
template <int T> CORVANE_AVX2 void inputTilesAvx2(const Job &j, int u, int a, int b, float *v) {
    inputTiles<T, 8>(j, u, a, b, v);
}
template <int T> void inputTilesBaseline(const Job &j, int u, int a, int b, float *v) {
    inputTiles<T, 4>(j, u, a, b, v);
}
template <int T> CORVANE_AVX512 void outputTilesAvx512(const Job &j, int u, int a, int b, const float *m) {
    outputTiles<T, 16>(j, u, a, b, m);
}
template <int T> CORVANE_AVX2 void outputTilesAvx2(const Job &j, int u, int a, int b, const float *m) {
    outputTiles<T, 8>(j, u, a, b, m);
}
template <int T> void outputTilesBaseline(const Job &j, int u, int a, int b, const float *m) {
    outputTiles<T, 4>(j, u, a, b, m);
}

template <int T>
CORVANE_AVX512 void transformWeightsAvx512(const float *w, int inC, int outC, float *values) {
    transformWeightsIn<T, 8>(w, inC, outC, values);
}
template <int T> CORVANE_AVX2 void transformWeightsAvx2(const float *w, int inC, int outC, float *values) {
    transformWeightsIn<T, 4>(w, inC, outC, values);
}
template <int T> void transformWeightsBaseline(const float *w, int inC, int outC, float *values) {
    transformWeightsIn<T, 2>(w, inC, outC, values);
}
template <int T> void transformWeights(int isa, const float *w, int inC, int outC, float *values) {
    (isa == 2   ? transformWeightsAvx512<T>
     : isa == 1 ? transformWeightsAvx2<T>
                : transformWeightsBaseline<T>)(w, inC, outC, values);
}

using InputFn = void (*)(const Job &, int, int, int, float *);
using OutputFn = void (*)(const Job &, int, int, int, const float *);

template <int T> InputFn inputFor(int isa) {
    return isa == 2 ? inputTilesAvx512<T> : isa == 1 ? inputTilesAvx2<T> : inputTilesBaseline<T>;
}
template <int T> OutputFn outputFor(int isa) {
    return isa == 2 ? outputTilesAvx512<T> : isa == 1 ? outputTilesAvx2<T> : outputTilesBaseline<T>;
}

// Channels a chunk of each build holds.
int lanesFor(int isa) {
    return isa == 2 ? 16 : isa == 1 ? 8 : 4;
}

// 2: AVX-512, 1: AVX2 with FMA, 0: the baseline; never more than oneDNN itself may use.
int transformIsa() {
    using isa = dnnl::cpu_isa;
    const isa effective = dnnl::get_effective_cpu_isa();
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool core = effective == isa::avx512_core || effective == isa::avx512_core_vnni ||
                      effective == isa::avx512_core_bf16 || effective == isa::avx512_core_amx;
    if (avx512 && core)
        return 2;
    if (avx2 && (core || effective == isa::avx2 || effective == isa::avx2_vnni))
        return 1;
    return 0;
}

// Runs work with oneDNN planning for one thread: the products run inside our own parallel
// region, where oneDNN's kernels run on the calling thread, and a kernel planned for several
// threads would split its work for threads that never come.
template <typename Work> auto singleThreaded(Work &&work) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    try {
        auto result = work();
        omp_set_num_threads(saved);
        return result;
    } catch (...) {
        omp_set_num_threads(saved);
        throw;
    }
}

} // namespace

bool viewable(const memory::desc &md) {
    const dnnl_memory_desc_t &d = md.data;
    if (d.ndims != 4 || d.dims[0] != 1 || d.data_type != dnnl_f32 || d.format_kind != dnnl_blocked)
        return false;
    const auto &b = d.format_desc.blocking;
    return b.inner_nblks == 0 || (b.inner_nblks == 1 && b.inner_idxs[0] == 1);
}

TensorView viewOf(const memory &mem) {
    const memory::desc md = mem.get_desc();
    if (!viewable(md))
        throw EngineError("internal error: a Winograd convolution's tensor has an unexpected layout");
    const dnnl_memory_desc_t &d = md.data;
    const auto &b = d.format_desc.blocking;
    TensorView view;
    view.data = static_cast<float *>(mem.get_data_handle()) + d.offset0;
    view.c = int(d.dims[1]);
    view.h = int(d.dims[2]);
    view.w = int(d.dims[3]);
    view.rowStride = b.strides[2];
    view.pixelStride = b.strides[3];
    if (b.inner_nblks == 0) {
        view.block = std::max(view.c, 1);
        view.channelStride = b.strides[1];
    } else {
        view.block = int(b.inner_blks[0]);
        view.blockStride = b.strides[1];
        view.channelStride = 1;
    }
    return view;
}

struct Winograd::Products {
    struct Kernel {
        int tiles = 0;
        dnnl::matmul prim;
        memory::desc src, dst;
        size_t scratch = 0;
        memory weights;
    };
    Kernel full, last;                 // segments of m_segment tiles, and the shorter last one of a row
    std::vector<dnnl::stream> streams; // one per thread
    size_t scratchPerThread = 0;       // the products' own scratch space
    InputFn input = nullptr;
    OutputFn output = nullptr;
    std::string kernelName;
};

Winograd::Winograd(Runtime &runtime, const Node &node, const Layer &layer, int tile, int width)
    : m_node(node), m_tile(tile), m_alpha(tile + 2), m_inC(node.inChannels), m_outC(node.outChannels),
      m_width(width), m_products(std::make_unique<Products>()) {
    if ((tile != 2 && tile != 4) || node.kernelH != 3 || node.kernelW != 3)
        throw EngineError("internal error: Winograd convolution of an unsupported shape");
    const Geometry cut = geometry(node, tile, width);
    m_tilesPerRow = cut.tilesPerRow;
    m_segments = cut.segments;
    m_segment = cut.segment;
    m_threads = omp_get_max_threads();
    m_isa = transformIsa();
    m_bias.assign(size_t(m_outC + kMaxLanes), 0.f);
    std::copy(layer.bias.begin(), layer.bias.end(), m_bias.begin());

    Products &p = *m_products;
    p.input = tile == 4 ? inputFor<4>(m_isa) : inputFor<2>(m_isa);
    p.output = tile == 4 ? outputFor<4>(m_isa) : outputFor<2>(m_isa);
    const int positions = m_alpha * m_alpha;
    const memory::dims weightDims = {positions, m_inC, m_outC};
    // Kept by the runtime until it runs (Runtime::fillDeferredWeights): no references to locals.
    auto transformed = [weights = layer.weights.data(), inC = m_inC, outC = m_outC, tile,
                        isa = m_isa](float *values) {
        tile == 4 ? transformWeights<4>(isa, weights, inC, outC, values)
                  : transformWeights<2>(isa, weights, inC, outC, values);
    };
    auto makeKernel = [&](Products::Kernel &kernel, int tiles) {
        kernel.tiles = tiles;
        kernel.src = memory::desc({positions, tiles, m_inC}, dt::f32, tag::abc);
        kernel.dst = memory::desc({positions, tiles, m_outC}, dt::f32, tag::abc);
        const memory::desc weights({positions, m_inC, m_outC}, dt::f32, tag::any);
        dnnl::matmul::primitive_desc pd = singleThreaded([&] {
            dnnl::primitive_attr attr;
            attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
            return dnnl::matmul::primitive_desc(dnnl::matmul::desc(kernel.src, weights, kernel.dst), attr,
                                                runtime.eng);
        });
        kernel.prim = dnnl::matmul(pd);
        p.kernelName = pd.impl_info_str();
        kernel.scratch = pd.scratchpad_desc().get_size();
        kernel.weights =
            runtime.transformedWeightsFor(node.layer, tile, pd.weights_desc(), weightDims, transformed);
    };
    makeKernel(p.full, m_segment);
    const int lastTiles = m_tilesPerRow - (m_segments - 1) * m_segment;
    if (lastTiles != m_segment)
        makeKernel(p.last, lastTiles);
    p.scratchPerThread = alignUp(std::max(p.full.scratch, p.last.scratch));
    if (p.scratchPerThread > kProductScratch)
        throw EngineError(
            "internal error: the products of a Winograd convolution need more scratch space than "
            "expected");
    for (int t = 0; t < m_threads; ++t)
        p.streams.emplace_back(runtime.eng);
}

Winograd::~Winograd() = default;

Winograd::Geometry Winograd::geometry(const Node &node, int tile, int width) {
    Geometry cut;
    cut.tilesPerRow = (width + tile - 1) / tile;
    const size_t positions = size_t(tile + 2) * (tile + 2);
    const size_t perTile =
        std::max<size_t>(positions * (node.inChannels + node.outChannels) * sizeof(float), 1);
    const int most = int(std::clamp<size_t>(kThreadBytes / perTile, kMinSegment, kMaxSegment));
    cut.segments = (cut.tilesPerRow + most - 1) / most;
    cut.segment = (cut.tilesPerRow + cut.segments - 1) / cut.segments;
    cut.threadBytes = alignUp(cut.segment * perTile);
    return cut;
}

size_t Winograd::estimateBytes(const Node &node, int tile, int width) {
    return size_t(omp_get_max_threads()) * (geometry(node, tile, width).threadBytes + kProductScratch) + 64;
}

size_t Winograd::scratchBytes() const {
    const size_t positions = size_t(m_alpha) * m_alpha;
    return size_t(m_threads) * (alignUp(size_t(m_segment) * positions * (m_inC + m_outC) * sizeof(float)) +
                                m_products->scratchPerThread);
}

std::string Winograd::productKernel() const {
    return m_products->kernelName;
}

void Winograd::segment(const Rows &rows, const void *jobPointer, int item, int thread, char *scratch) const {
    const Job &job = *static_cast<const Job *>(jobPointer);
    const Products &p = *m_products;
    const size_t positions = size_t(m_alpha) * m_alpha;
    const size_t threadBytes = alignUp(size_t(m_segment) * positions * (m_inC + m_outC) * sizeof(float));
    char *own = scratch + size_t(thread) * (threadBytes + p.scratchPerThread);
    float *v = reinterpret_cast<float *>(own);
    float *m = v + size_t(m_segment) * positions * m_inC;
    const Products::Kernel &kernel = item % m_segments == m_segments - 1 && p.last.tiles ? p.last : p.full;
    p.input(job, item, 0, kernel.tiles, v);
    const dnnl::engine eng = p.streams[thread].get_engine();
    std::unordered_map<int, memory> args = {{DNNL_ARG_SRC, memory(kernel.src, eng, v)},
                                            {DNNL_ARG_WEIGHTS, kernel.weights},
                                            {DNNL_ARG_DST, memory(kernel.dst, eng, m)}};
    if (kernel.scratch > 0)
        args[DNNL_ARG_SCRATCHPAD] =
            memory(memory::desc({memory::dim(kernel.scratch)}, dt::u8, tag::a), eng, own + threadBytes);
    kernel.prim.execute(const_cast<dnnl::stream &>(p.streams[thread]), args);
    p.output(job, item, 0, kernel.tiles, m);
    (void)rows;
}

void Winograd::run(const Rows &rows, void *scratch) const {
    const int T = m_tile;
    if (rows.y1 <= rows.y0)
        return;
    auto tileRowOf = [&](int y) { // floor((y - phase) / T)
        const int from = y - rows.phase;
        return from >= 0 ? from / T : -((-from + T - 1) / T);
    };
    const int firstRow = tileRowOf(rows.y0), endRow = tileRowOf(rows.y1 - 1) + 1;
    // The input rows the tiles read, where they lie inside the input, must be at hand.
    const int need0 = std::max(0, firstRow * T + rows.phase - m_node.padTop);
    const int need1 = std::min(rows.inHeight, endRow * T + rows.phase - m_node.padTop + 2);
    if (need0 < rows.srcRow || need1 > rows.srcRow + rows.src.h || rows.y0 < rows.dstRow ||
        rows.y1 > rows.dstRow + rows.dst.h)
        throw EngineError("internal error: a Winograd convolution misses rows of its input or output");

    const int lanes = lanesFor(m_isa);
    std::vector<Lanes> srcLanes, dstLanes;
    std::vector<std::vector<Lanes>> operandLanes(rows.operands.size());
    for (int c0 = 0; c0 < m_inC; c0 += lanes)
        srcLanes.push_back(lanesOf(rows.src, c0, lanes));
    for (int c0 = 0; c0 < m_outC; c0 += lanes) {
        dstLanes.push_back(lanesOf(rows.dst, c0, lanes));
        for (size_t k = 0; k < rows.operands.size(); ++k)
            operandLanes[k].push_back(lanesOf(rows.operands[k], c0, lanes));
    }
    const Job job{&rows,         &m_node,         m_inC,           m_outC,       m_width,
                  m_tilesPerRow, m_segments,      m_segment,       firstRow,     rows.phase,
                  m_bias.data(), srcLanes.data(), dstLanes.data(), &operandLanes};
    // Each segment of each tile row on its own: transformed, multiplied and transformed back by
    // one thread, in its own cache.
    const int items = (endRow - firstRow) * m_segments;
    char *base = static_cast<char *>(scratch);
    std::exception_ptr failure;
    const int threads = std::min(m_threads, items);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int item = 0; item < items; ++item) {
        try {
            segment(rows, &job, item, omp_get_thread_num(), base);
        } catch (...) {
#pragma omp critical(corvane_winograd_failure)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane::engine
