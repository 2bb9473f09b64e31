#include "executor.h"

#include "errors.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <sys/mman.h>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

constexpr size_t kAlign = 64;

size_t alignUp(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

struct Storage {
    size_t bytes = 0;
    int first = INT_MAX;
    int last = -1;
    size_t offset = 0; // in the working buffer
};

struct Place {
    int storage = -1;
    size_t offset = 0;
    bool operator==(const Place &) const = default;
};

// Lays storages out in one buffer: those alive at the same time never overlap.
size_t assignOffsets(std::vector<Storage> &storages) {
    std::vector<int> order;
    for (size_t i = 0; i < storages.size(); ++i)
        if (storages[i].last >= 0 && storages[i].bytes > 0)
            order.push_back(int(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return storages[a].bytes > storages[b].bytes; });
    std::vector<int> placed;
    size_t total = 0;
    for (int s : order) {
        Storage &st = storages[s];
        std::vector<std::pair<size_t, size_t>> busy;
        for (int p : placed) {
            const Storage &o = storages[p];
            if (o.first <= st.last && st.first <= o.last)
                busy.push_back({o.offset, o.offset + alignUp(o.bytes)});
        }
        std::sort(busy.begin(), busy.end());
        size_t offset = 0;
        for (auto [begin, end] : busy) {
            if (offset + alignUp(st.bytes) <= begin)
                break;
            offset = std::max(offset, end);
        }
        st.offset = offset;
        total = std::max(total, offset + alignUp(st.bytes));
        placed.push_back(s);
    }
    return total;
}

void *allocAligned(size_t bytes) {
    // 2 MB alignment lets the kernel back the buffer with huge pages: the first pass over a
    // large working buffer otherwise spends a good part of its time in page faults.
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rounded = (std::max<size_t>(bytes, 1) + kHuge - 1) / kHuge * kHuge;
    void *p = std::aligned_alloc(kHuge, rounded);
    if (!p)
        throw EngineError("out of memory");
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

struct FusionUnsupported {};

inline uint16_t floatToBf16(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if ((bits & 0x7fffffff) > 0x7f800000)
        return uint16_t((bits >> 16) | 0x40); // keep NaN a NaN
    bits += 0x7fff + ((bits >> 16) & 1);      // round to nearest even
    return uint16_t(bits >> 16);
}

// Writes plain row-major f32 weights into a memory of any blocked layout and of type f32 or
// bf16. oneDNN's generic reorder takes milliseconds per layer for these small arrays.
void scatterWeights(const float *values, const memory &dst) {
    const dnnl_memory_desc_t &d = dst.get_desc().data;
    const auto &blk = d.format_desc.blocking;
    const int nd = d.ndims;
    int64_t blockOf[DNNL_MAX_NDIMS];
    for (int i = 0; i < nd; ++i)
        blockOf[i] = 1;
    for (int k = 0; k < blk.inner_nblks; ++k)
        blockOf[blk.inner_idxs[k]] *= blk.inner_blks[k];
    char *base = static_cast<char *>(dst.get_data_handle());
    std::memset(base, 0, dst.get_desc().get_size());
    const bool bf16 = d.data_type == dnnl_bf16;
    // An element's offset is a sum of one term per dimension (its outer block times the stride,
    // plus its digits in the inner blocks), so each dimension gets a table of its terms.
    std::vector<std::vector<int64_t>> terms(nd);
    int64_t total = 1;
    for (int i = 0; i < nd; ++i) {
        total *= d.dims[i];
        terms[i].resize(size_t(d.dims[i]));
        for (int64_t v = 0; v < d.dims[i]; ++v) {
            int64_t term = v / blockOf[i] * blk.strides[i];
            // Inner blocks, outermost first; a dimension may be split over several of them.
            int64_t multiplier = 1;
            for (int k = blk.inner_nblks - 1; k >= 0; --k) {
                if (int(blk.inner_idxs[k]) == i) {
                    // Digits of v % blockOf[i] from the innermost block outwards.
                    int64_t below = 1;
                    for (int j = k + 1; j < blk.inner_nblks; ++j)
                        if (int(blk.inner_idxs[j]) == i)
                            below *= blk.inner_blks[j];
                    term += (v % blockOf[i]) / below % blk.inner_blks[k] * multiplier;
                }
                multiplier *= blk.inner_blks[k];
            }
            terms[i][size_t(v)] = term + (i == 0 ? d.offset0 : 0);
        }
    }
    int64_t idx[DNNL_MAX_NDIMS] = {};
    for (int64_t n = 0; n < total; ++n) {
        int64_t offset = 0;
        for (int i = 0; i < nd; ++i)
            offset += terms[i][size_t(idx[i])];
        if (bf16) {
            const uint16_t v = floatToBf16(values[n]);
            std::memcpy(base + offset * 2, &v, 2);
        } else {
            std::memcpy(base + offset * 4, &values[n], 4);
        }
        for (int i = nd - 1; i >= 0; --i) {
            if (++idx[i] < d.dims[i])
                break;
            idx[i] = 0;
        }
    }
}

} // namespace

const char *precisionName(Precision precision) {
    return precision == Precision::F32 ? "fp32" : "bf16";
}

bool bf16Available() {
    using isa = dnnl::cpu_isa;
    const isa effective = dnnl::get_effective_cpu_isa();
    if (effective != isa::avx512_core_bf16 && effective != isa::avx512_core_amx)
        return false;
    // Make sure a real kernel, not the slow reference one, serves a typical layer.
    try {
        dnnl::engine eng(dnnl::engine::kind::cpu, 0);
        memory::desc src({1, 64, 32, 32}, dt::bf16, tag::any);
        memory::desc wei({64, 64, 3, 3}, dt::bf16, tag::any);
        memory::desc dst({1, 64, 32, 32}, dt::bf16, tag::any);
        dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference,
                                          dnnl::algorithm::convolution_direct, src, wei, dst, {1, 1}, {1, 1},
                                          {1, 1});
        dnnl::convolution_forward::primitive_desc pd(d, eng);
        std::string impl = pd.impl_info_str();
        return impl.find("ref") == std::string::npos;
    } catch (const dnnl::error &) {
        return false;
    }
}

struct Executor::Impl {
    dnnl::engine eng{dnnl::engine::kind::cpu, 0};
    dnnl::stream strm{eng};
    dt act = dt::f32;
    size_t eltSize = 4;
    tag actTag = tag::nchw;
    int block = 0;
    // Layout of the blobs that meet in concatenations: blocked by channels, so that each input
    // is a dense slice of the joined blob and can be written there directly.
    tag slotTag = tag::nchw;
    int slotBlock = 0;

    struct CachedWeights {
        memory::desc md;
        memory mem;
    };
    std::map<int, std::vector<CachedWeights>> weights;
    std::map<int, memory> biases;

    // Two working buffers: one for the whole model or its body, one for the bands of its tail,
    // which read the body's result while they run.
    void *arena[2] = {};
    size_t arenaBytes[2] = {};
    void *scratch = nullptr;
    size_t scratchBytes = 0;
    GraphOptions graphOptions;

    ~Impl() {
        std::free(arena[0]);
        std::free(arena[1]);
        std::free(scratch);
    }

    memory::desc actMd(const Shape &s) const { return memory::desc({1, s.c, s.h, s.w}, act, actTag); }

    // The layout oneDNN picks for a typical convolution's output becomes every activation's.
    void chooseLayout() {
        memory::desc src({1, 64, 64, 64}, act, tag::any);
        memory::desc wei({32, 64, 3, 3}, act, tag::any);
        memory::desc dst({1, 32, 64, 64}, act, tag::any);
        dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference,
                                          dnnl::algorithm::convolution_direct, src, wei, dst, {1, 1}, {1, 1},
                                          {1, 1});
        dnnl::convolution_forward::primitive_desc pd(d, eng);
        const memory::desc chosen = pd.dst_desc();
        const std::pair<tag, int> candidates[] = {
            {tag::nChw16c, 16}, {tag::nChw8c, 8}, {tag::nChw4c, 4}, {tag::nhwc, 0}, {tag::nchw, 0}};
        actTag = tag::nhwc;
        block = 0;
        for (auto [t, b] : candidates) {
            if (memory::desc({1, 32, 64, 64}, act, t) == chosen) {
                actTag = t;
                block = b;
                break;
            }
        }
        slotTag = actTag;
        slotBlock = block;
        // With bf16, oneDNN's blocked kernels run the joined layers as fast as its channels-last
        // ones (measured), so the copies of the concatenations are the thing to save. With fp32
        // the channels-last kernels are faster by more than the copies cost.
        if (block == 0 && act == dt::bf16) {
            slotTag = tag::nChw16c;
            slotBlock = 16;
        }
    }

    memory weightsFor(const Layer &layer, int layerIndex, const memory::desc &md, const memory::dims &dims) {
        for (auto &c : weights[layerIndex])
            if (c.md == md)
                return c.mem;
        memory dst(md, eng);
        const dnnl_memory_desc_t &d = md.data;
        if (d.format_kind == dnnl_blocked && (d.data_type == dnnl_f32 || d.data_type == dnnl_bf16)) {
            scatterWeights(layer.weights.data(), dst);
        } else {
            memory::desc user(dims, dt::f32, dims.size() == 4 ? tag::abcd : tag::a);
            memory src(user, eng, const_cast<float *>(layer.weights.data()));
            dnnl::reorder(src, dst).execute(strm, src, dst);
            strm.wait();
        }
        weights[layerIndex].push_back({md, dst});
        return dst;
    }

    memory biasFor(const Layer &layer, int layerIndex) {
        auto it = biases.find(layerIndex);
        if (it != biases.end())
            return it->second;
        memory::desc md({memory::dim(layer.bias.size())}, dt::f32, tag::a);
        memory mem(md, eng);
        std::memcpy(mem.get_data_handle(), layer.bias.data(), layer.bias.size() * sizeof(float));
        biases.emplace(layerIndex, mem);
        return mem;
    }
};

struct Executor::Plan {
    struct Step {
        dnnl::primitive prim;
        std::unordered_map<int, memory> args;
    };
    struct Bound {
        memory mem;
        int storage;
        size_t offset;
    };
    std::vector<Step> steps;
    std::vector<Bound> bound;
    std::vector<memory> scratchUsers;
    std::vector<Storage> storages;
    size_t arenaBytes = 0;
    size_t scratchBytes = 0;
    Place input, output;
    memory inputMem, outputMem;
    int outH = 0, outW = 0;
    int slot = 0; // which working buffer
    void *boundArena = nullptr;
    void *boundScratch = nullptr;
};

namespace {

// Shared by the plan builder and the memory estimate: which blob lives where.
struct Layout {
    std::vector<Shape> shapes;
    std::vector<memory::desc> mds;
    std::vector<bool> computed;
    std::vector<Place> places;
    std::vector<Storage> storages;
    std::vector<bool> concatInPlace; // per node: every input already sits in its slot

    int newStorage(size_t bytes) {
        storages.push_back({bytes});
        return int(storages.size() - 1);
    }
};

Layout planLayout(const Graph &graph, const Part &part, int height, int width, dt act, size_t eltSize,
                  tag actTag, tag slotTag, int block) {
    Layout L;
    L.shapes = graph.inferShapes(height, width);
    const size_t blobs = L.shapes.size();
    L.mds.resize(blobs);
    L.computed.assign(blobs, false);
    L.places.resize(blobs);
    const std::span<const Node> nodes(graph.nodes().data() + part.begin, size_t(part.end - part.begin));
    L.concatInPlace.assign(graph.nodes().size(), false);

    auto actMd = [&](const Shape &s) {
        return memory::desc({1, s.c, s.h, s.w}, act, actTag);
    };
    const int in = part.in, out = part.out;
    L.mds[in] = in == graph.inputBlob() ? memory::desc({1, 3, height, width}, dt::f32, tag::nchw)
                                        : actMd(L.shapes[in]);
    L.computed[in] = true;
    for (const Node &n : nodes) {
        const Shape &s = L.shapes[n.output];
        L.computed[n.output] = true;
        if (n.kind == Node::Kind::Conv && n.output == graph.outputBlob())
            L.mds[n.output] = memory::desc({1, s.c, s.h, s.w}, dt::f32, actTag);
        else if (n.kind == Node::Kind::PixelShuffle)
            L.mds[n.output] = memory::desc({1, s.c, s.h, s.w}, act, tag::nchw);
        else
            L.mds[n.output] = actMd(s);
    }

    auto slotMd = [&](const Shape &s) {
        return memory::desc({1, s.c, s.h, s.w}, act, slotTag);
    };
    if (block > 0) {
        for (const Node &n : nodes) {
            if (n.kind != Node::Kind::Concat)
                continue;
            bool alignable = true;
            for (int i : n.inputs)
                alignable = alignable && L.shapes[i].c % block == 0;
            if (!alignable)
                continue;
            for (int b : n.inputs)
                if (b != in && b != out && L.mds[b] == actMd(L.shapes[b]))
                    L.mds[b] = slotMd(L.shapes[b]);
            if (n.output != out)
                L.mds[n.output] = slotMd(L.shapes[n.output]);
        }
    }

    // Concatenations become free when their inputs are written straight into their slots. A
    // blob still needed after the joined buffer's last reader stays apart and is copied into its
    // slot: stored in the slot it would keep the whole joined buffer alive (the trunk of a
    // residual network would hold one for the network's whole length).
    if (block > 0) {
        std::vector<int> lastUse(blobs, -1);
        for (int k = part.begin; k < part.end; ++k) {
            const Node &n = graph.nodes()[k];
            for (int i : n.inputs)
                lastUse[i] = std::max(lastUse[i], k);
            for (const PostOp &op : n.post)
                if (op.blob >= 0)
                    lastUse[op.blob] = std::max(lastUse[op.blob], k);
        }
        lastUse[out] = part.end;
        std::map<int, int> storageEnd;               // last reader of each joined buffer
        std::map<std::pair<int, size_t>, int> owner; // each slot only ever holds one blob
        for (int k = part.end - 1; k >= part.begin; --k) {
            const Node &n = graph.nodes()[k];
            if (n.kind != Node::Kind::Concat)
                continue;
            const int o = n.output;
            bool alignable = true;
            for (int i : n.inputs)
                alignable = alignable && L.shapes[i].c % block == 0;
            if (!alignable)
                continue;
            const size_t plane = size_t(L.shapes[o].h) * L.shapes[o].w * eltSize;
            auto slotsFit = [&](const Place &start) {
                size_t offset = start.offset;
                for (int i : n.inputs) {
                    const Place slot{start.storage, offset};
                    auto it = owner.find({slot.storage, slot.offset});
                    if (it != owner.end() && it->second != i)
                        return false;
                    if (L.places[i].storage >= 0 && !(L.places[i] == slot) && it == owner.end())
                        return false;
                    offset += size_t(L.shapes[i].c) * plane;
                }
                return true;
            };
            if (L.places[o].storage < 0) {
                // Part of a longer concatenation already laid out: share its buffer.
                size_t before = 0;
                for (int i : n.inputs) {
                    const Place p = L.places[i];
                    if (p.storage >= 0 && storageEnd.count(p.storage) && p.offset >= before &&
                        slotsFit({p.storage, p.offset - before})) {
                        L.places[o] = {p.storage, p.offset - before};
                        break;
                    }
                    before += size_t(L.shapes[i].c) * plane;
                }
                if (L.places[o].storage < 0)
                    L.places[o] = {L.newStorage(L.mds[o].get_size()), 0};
            }
            const int storage = L.places[o].storage;
            int &end = storageEnd[storage];
            end = std::max(end, lastUse[o]);
            size_t offset = L.places[o].offset;
            bool allInPlace = true;
            for (int i : n.inputs) {
                const Place slot{storage, offset};
                if (L.places[i].storage < 0 && i != in && i != out && L.mds[i] == slotMd(L.shapes[i]) &&
                    lastUse[i] <= end && !owner.count({storage, offset}))
                    L.places[i] = slot;
                owner.emplace(std::make_pair(storage, offset), i);
                allInPlace = allInPlace && L.places[i] == slot;
                offset += size_t(L.shapes[i].c) * plane;
            }
            L.concatInPlace[k] = allInPlace;
        }
    }
    for (size_t b = 0; b < blobs; ++b)
        if (L.computed[b] && L.places[b].storage < 0)
            L.places[b] = {L.newStorage(L.mds[b].get_size()), 0};
    return L;
}

dnnl::algorithm binaryAlgorithm(PostOp::Kind kind) {
    switch (kind) {
    case PostOp::Kind::Add:
        return dnnl::algorithm::binary_add;
    case PostOp::Kind::Mul:
        return dnnl::algorithm::binary_mul;
    case PostOp::Kind::Sub:
        return dnnl::algorithm::binary_sub;
    case PostOp::Kind::Max:
        return dnnl::algorithm::binary_max;
    case PostOp::Kind::Min:
        return dnnl::algorithm::binary_min;
    default:
        return dnnl::algorithm::undef;
    }
}

} // namespace

Executor::Executor(const Model &model, Precision precision, bool verbose)
    : m_model(model), m_precision(precision), m_verbose(verbose), m_graph(std::make_unique<Graph>(model)),
      m_impl(std::make_unique<Impl>()) {
    m_impl->act = precision == Precision::F32 ? dt::f32 : dt::bf16;
    m_impl->eltSize = precision == Precision::F32 ? 4 : 2;
    m_impl->chooseLayout();
    if (m_verbose)
        std::fprintf(stderr, "engine: %s, activation layout %d (block %d)\n", precisionName(precision),
                     int(m_impl->actTag), m_impl->block);
}

Executor::~Executor() = default;

double Executor::macs(int height, int width) const {
    std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    double total = 0;
    for (const Node &n : m_graph->nodes())
        if (n.kind == Node::Kind::Conv)
            total += double(shapes[n.output].h) * shapes[n.output].w * n.outChannels * n.inChannels *
                     n.kernelH * n.kernelW;
    return total;
}

Part Executor::part(Piece piece) const {
    switch (piece) {
    case Piece::Body:
        return m_graph->body();
    case Piece::Tail:
        return m_graph->tail();
    default:
        return m_graph->whole();
    }
}

bool Executor::banded() const {
    return m_graph->tailStart() >= 0 && m_tailBandBytes > 0;
}

void Executor::setTailBandBytes(size_t bytes) {
    m_tailBandBytes = bytes;
}

size_t Executor::estimatePart(Piece piece, int height, int width) const {
    const Impl &I = *m_impl;
    const Part p = part(piece);
    Layout L = planLayout(*m_graph, p, height, width, I.act, I.eltSize, I.actTag, I.slotTag, I.slotBlock);
    const auto &nodes = m_graph->nodes();
    auto touch = [&](int blob, int step) {
        Storage &s = L.storages[L.places[blob].storage];
        s.first = std::min(s.first, step);
        s.last = std::max(s.last, step);
    };
    touch(p.in, p.begin);
    size_t extra = 0;
    for (int k = p.begin; k < p.end; ++k) {
        const Node &n = nodes[k];
        for (int i : n.inputs)
            touch(i, k);
        for (const PostOp &op : n.post)
            if (op.blob >= 0)
                touch(op.blob, k);
        touch(n.output, k);
        if (n.kind == Node::Kind::PixelShuffle)
            extra = std::max(extra, L.mds[n.inputs[0]].get_size());
    }
    touch(p.out, p.end);
    if (p.out == m_graph->outputBlob()) {
        const Shape &o = L.shapes[p.out];
        extra += size_t(o.c) * o.h * o.w * 4; // the result converted to planar floats
    }
    if (p.in == m_graph->inputBlob())
        extra += size_t(3) * height * width * 4;
    return assignOffsets(L.storages) + extra;
}

Executor::Bands Executor::bandsFor(int height, int width) const {
    // Bands of the tail are sized to stay small next to the body's working memory and cache
    // friendly; the rows they share with their neighbours are computed twice, so they are kept
    // at least four times as high as that margin.
    const int radius = m_graph->tailRadius();
    const int probe = 16 + 2 * radius;
    const size_t perRow = std::max<size_t>(estimatePart(Piece::Tail, probe, width) / probe, 1);
    const size_t fit = std::min(m_tailBandBytes / perRow, size_t(height) + 2 * radius);
    const int rows = std::max({int(fit) - 2 * radius, 4 * radius, 8});
    // Equal bands: a short last one would cost a whole window.
    const int count = (height + rows - 1) / rows;
    Bands b;
    b.rows = (height + count - 1) / count;
    b.window = std::min(height, b.rows + 2 * radius);
    return b;
}

size_t Executor::estimateBytes(int height, int width) const {
    // oneDNN's own scratch space comes on top.
    constexpr size_t kScratch = size_t(32) << 20;
    if (!banded())
        return estimatePart(Piece::Whole, height, width) + kScratch;
    const Bands b = bandsFor(height, width);
    return estimatePart(Piece::Body, height, width) + estimatePart(Piece::Tail, b.window, width) + kScratch;
}

Executor::Plan &Executor::planFor(Piece piece, int height, int width) {
    auto key = std::make_tuple(int(piece), height, width);
    auto it = m_plans.find(key);
    if (it != m_plans.end())
        return *it->second;

    Impl &I = *m_impl;
    auto build = [&]() {
        auto plan = std::make_unique<Plan>();
        Plan &P = *plan;
        const Graph &G = *m_graph;
        const Part p = part(piece);
        Layout L = planLayout(G, p, height, width, I.act, I.eltSize, I.actTag, I.slotTag, I.slotBlock);
        P.storages = std::move(L.storages);
        P.slot = piece == Piece::Tail ? 1 : 0;
        // A blob of the given shape in the layout (not the type) that another blob is stored in.
        auto inLayoutOf = [&](int blob, const Shape &s) {
            const Shape &bs = L.shapes[blob];
            const bool slot = L.mds[blob] == memory::desc({1, bs.c, bs.h, bs.w}, I.act, I.slotTag);
            return memory::desc({1, s.c, s.h, s.w}, I.act, slot ? I.slotTag : I.actTag);
        };

        struct Ref {
            memory mem;
            int storage;
            size_t offset;
        };
        auto view = [&](const memory::desc &md, int storage, size_t offset) {
            memory mem(md, I.eng, DNNL_MEMORY_NONE);
            P.bound.push_back({mem, storage, offset});
            return Ref{mem, storage, offset};
        };
        auto touch = [&](int storage, int step) {
            Storage &s = P.storages[storage];
            s.first = std::min(s.first, step);
            s.last = std::max(s.last, step);
        };
        auto newStorage = [&](size_t bytes) {
            P.storages.push_back({bytes});
            return int(P.storages.size() - 1);
        };
        std::vector<std::vector<std::pair<memory::desc, Ref>>> converted(L.shapes.size());
        std::set<std::pair<int, size_t>> filledSlots;
        auto blobRef = [&](int blob) {
            for (auto &[md, ref] : converted[blob])
                if (md == L.mds[blob])
                    return ref;
            Ref ref = view(L.mds[blob], L.places[blob].storage, L.places[blob].offset);
            converted[blob].push_back({L.mds[blob], ref});
            return ref;
        };
        auto addStep = [&](dnnl::primitive prim, std::unordered_map<int, memory> args,
                           std::initializer_list<int> storages) {
            const int index = int(P.steps.size());
            for (int s : storages)
                touch(s, index);
            P.steps.push_back({std::move(prim), std::move(args)});
        };
        // The blob in the wanted layout, converting it once if it is stored otherwise.
        auto ensure = [&](int blob, const memory::desc &md) {
            for (auto &[have, ref] : converted[blob])
                if (have == md)
                    return ref;
            Ref src = blobRef(blob);
            if (L.mds[blob] == md)
                return src;
            Ref dst = view(md, newStorage(md.get_size()), 0);
            addStep(dnnl::reorder(src.mem, dst.mem), {{DNNL_ARG_FROM, src.mem}, {DNNL_ARG_TO, dst.mem}},
                    {src.storage, dst.storage});
            converted[blob].push_back({md, dst});
            return dst;
        };
        auto attrWithScratch = [&]() {
            dnnl::primitive_attr attr;
            attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
            return attr;
        };
        auto addScratch = [&](std::unordered_map<int, memory> &args, const memory::desc &md) {
            if (md.get_size() == 0)
                return;
            P.scratchBytes = std::max(P.scratchBytes, md.get_size());
            memory mem(md, I.eng, DNNL_MEMORY_NONE);
            P.scratchUsers.push_back(mem);
            args[DNNL_ARG_SCRATCHPAD] = mem;
        };

        const auto &nodes = G.nodes();
        for (int k = p.begin; k < p.end; ++k) {
            const Node &n = nodes[k];
            const Layer &layer = m_model.layers[n.layer];
            const Shape &os = L.shapes[n.output];
            switch (n.kind) {
            case Node::Kind::Conv: {
                const Shape &is = L.shapes[n.inputs[0]];
                // Take the input as it is stored where a fast kernel accepts it; otherwise let
                // oneDNN pick and convert once.
                const bool plainInput = n.inputs[0] == G.inputBlob();
                const memory::desc anySrc({1, is.c, is.h, is.w}, I.act, tag::any);
                const memory::desc weiMd({n.outChannels, n.inChannels, n.kernelH, n.kernelW}, I.act,
                                         tag::any);
                const memory::desc dstMd = L.mds[n.output];
                const bool hasBias = !layer.bias.empty();
                const memory::desc biasMd =
                    hasBias ? memory::desc({n.outChannels}, dt::f32, tag::a) : memory::desc();
                dnnl::post_ops po;
                bool hasBinary = false;
                for (const PostOp &op : n.post) {
                    switch (op.kind) {
                    case PostOp::Kind::Relu:
                        po.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, op.a, 0.f);
                        break;
                    case PostOp::Kind::Linear:
                        po.append_eltwise(1.f, dnnl::algorithm::eltwise_linear, op.a, op.b);
                        break;
                    case PostOp::Kind::Clip:
                        po.append_eltwise(1.f, dnnl::algorithm::eltwise_clip, op.a, op.b);
                        break;
                    default:
                        po.append_binary(binaryAlgorithm(op.kind), dstMd);
                        hasBinary = true;
                        break;
                    }
                }
                dnnl::primitive_attr attr = attrWithScratch();
                attr.set_post_ops(po);
                auto makePd = [&](const memory::desc &srcMd) {
                    try {
                        dnnl::convolution_forward::desc d(
                            dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, srcMd,
                            weiMd, biasMd, dstMd, {1, 1}, {n.padTop, n.padLeft}, {n.padBottom, n.padRight});
                        return dnnl::convolution_forward::primitive_desc(d, attr, I.eng);
                    } catch (const dnnl::error &) {
                        if (hasBinary)
                            throw FusionUnsupported{};
                        throw;
                    }
                };
                auto isRef = [](const dnnl::convolution_forward::primitive_desc &p) {
                    return std::string(p.impl_info_str()).find("ref") != std::string::npos;
                };
                // Candidates: the input as stored, the output's layout, oneDNN's own choice.
                std::vector<memory::desc> candidates;
                if (!plainInput)
                    candidates.push_back(L.mds[n.inputs[0]]);
                if (dstMd.data_type() == I.act)
                    candidates.push_back(inLayoutOf(n.output, is));
                candidates.push_back(anySrc);
                dnnl::convolution_forward::primitive_desc pd;
                for (const memory::desc &candidate : candidates) {
                    try {
                        pd = makePd(candidate);
                    } catch (const FusionUnsupported &) {
                        continue;
                    } catch (const dnnl::error &) {
                        continue;
                    }
                    if (!isRef(pd))
                        break;
                }
                if (!pd)
                    pd = makePd(anySrc);
                if (hasBinary && isRef(pd))
                    throw FusionUnsupported{};
                if (m_verbose && m_plans.empty())
                    std::fprintf(stderr, "engine: %s %dx%d %d->%d: %s\n", layer.name.c_str(), os.w, os.h,
                                 n.inChannels, n.outChannels, pd.impl_info_str());
                Ref src = ensure(n.inputs[0], pd.src_desc());
                std::vector<Ref> operands;
                for (const PostOp &op : n.post)
                    if (op.blob >= 0)
                        operands.push_back(ensure(op.blob, dstMd));
                Ref dst = blobRef(n.output);
                std::unordered_map<int, memory> args = {
                    {DNNL_ARG_SRC, src.mem},
                    {DNNL_ARG_WEIGHTS, I.weightsFor(layer, n.layer, pd.weights_desc(),
                                                    {n.outChannels, n.inChannels, n.kernelH, n.kernelW})},
                    {DNNL_ARG_DST, dst.mem}};
                if (hasBias)
                    args[DNNL_ARG_BIAS] = I.biasFor(layer, n.layer);
                int index = 0, operand = 0;
                for (const PostOp &op : n.post) {
                    if (op.blob >= 0)
                        args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1] =
                            operands[operand++].mem;
                    ++index;
                }
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::convolution_forward(pd), std::move(args), {src.storage, dst.storage});
                for (const Ref &r : operands)
                    touch(r.storage, int(P.steps.size()) - 1);
                break;
            }
            case Node::Kind::Concat: {
                if (L.concatInPlace[k])
                    break;
                Ref dst = blobRef(n.output);
                const Place outPlace = L.places[n.output];
                if (I.slotBlock > 0 && std::all_of(n.inputs.begin(), n.inputs.end(),
                                                   [&](int i) { return L.shapes[i].c % I.slotBlock == 0; })) {
                    // Copy only the inputs that were not written into their slot, once: a slot
                    // holds the same blob for every concatenation sharing the buffer.
                    const size_t plane = size_t(os.h) * os.w * I.eltSize;
                    size_t offset = outPlace.offset;
                    for (int i : n.inputs) {
                        const Place slot{outPlace.storage, offset};
                        if (!(L.places[i] == slot) &&
                            filledSlots.insert({slot.storage, slot.offset}).second) {
                            Ref src = blobRef(i);
                            Ref to = view(inLayoutOf(n.output, L.shapes[i]), slot.storage, slot.offset);
                            addStep(dnnl::reorder(src.mem, to.mem),
                                    {{DNNL_ARG_FROM, src.mem}, {DNNL_ARG_TO, to.mem}},
                                    {src.storage, to.storage});
                        }
                        offset += size_t(L.shapes[i].c) * plane;
                    }
                    break;
                }
                std::vector<memory::desc> srcMds;
                std::unordered_map<int, memory> args;
                std::vector<int> storages;
                for (size_t i = 0; i < n.inputs.size(); ++i) {
                    Ref src = ensure(n.inputs[i], inLayoutOf(n.output, L.shapes[n.inputs[i]]));
                    srcMds.push_back(src.mem.get_desc());
                    args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
                    storages.push_back(src.storage);
                }
                dnnl::concat::primitive_desc pd(L.mds[n.output], 1, srcMds, I.eng, attrWithScratch());
                args[DNNL_ARG_DST] = dst.mem;
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::concat(pd), std::move(args), {dst.storage});
                for (int s : storages)
                    touch(s, int(P.steps.size()) - 1);
                break;
            }
            case Node::Kind::Sum: {
                std::vector<memory::desc> srcMds;
                std::unordered_map<int, memory> args;
                std::vector<int> storages;
                for (size_t i = 0; i < n.inputs.size(); ++i) {
                    Ref src = ensure(n.inputs[i], L.mds[n.output]);
                    srcMds.push_back(src.mem.get_desc());
                    args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
                    storages.push_back(src.storage);
                }
                Ref dst = blobRef(n.output);
                dnnl::sum::primitive_desc pd(L.mds[n.output], n.coefficients, srcMds, I.eng,
                                             attrWithScratch());
                args[DNNL_ARG_DST] = dst.mem;
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::sum(pd), std::move(args), {dst.storage});
                for (int s : storages)
                    touch(s, int(P.steps.size()) - 1);
                break;
            }
            case Node::Kind::Binary: {
                Ref a = ensure(n.inputs[0], L.mds[n.output]);
                Ref b = ensure(n.inputs[1], L.mds[n.output]);
                Ref dst = blobRef(n.output);
                dnnl::algorithm alg = dnnl::algorithm::binary_add;
                switch (n.binary) {
                case Node::BinaryKind::Add:
                    alg = dnnl::algorithm::binary_add;
                    break;
                case Node::BinaryKind::Sub:
                    alg = dnnl::algorithm::binary_sub;
                    break;
                case Node::BinaryKind::Mul:
                    alg = dnnl::algorithm::binary_mul;
                    break;
                case Node::BinaryKind::Div:
                    alg = dnnl::algorithm::binary_div;
                    break;
                case Node::BinaryKind::Max:
                    alg = dnnl::algorithm::binary_max;
                    break;
                case Node::BinaryKind::Min:
                    alg = dnnl::algorithm::binary_min;
                    break;
                }
                dnnl::binary::desc d(alg, a.mem.get_desc(), b.mem.get_desc(), L.mds[n.output]);
                dnnl::binary::primitive_desc pd(d, attrWithScratch(), I.eng);
                std::unordered_map<int, memory> args = {
                    {DNNL_ARG_SRC_0, a.mem}, {DNNL_ARG_SRC_1, b.mem}, {DNNL_ARG_DST, dst.mem}};
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::binary(pd), std::move(args), {a.storage, b.storage, dst.storage});
                break;
            }
            case Node::Kind::Linear:
            case Node::Kind::Clip:
            case Node::Kind::Relu: {
                Ref src = ensure(n.inputs[0], L.mds[n.output]);
                Ref dst = blobRef(n.output);
                const dnnl::algorithm alg = n.kind == Node::Kind::Linear ? dnnl::algorithm::eltwise_linear
                                            : n.kind == Node::Kind::Clip ? dnnl::algorithm::eltwise_clip
                                                                         : dnnl::algorithm::eltwise_relu;
                dnnl::eltwise_forward::desc d(dnnl::prop_kind::forward_inference, alg, src.mem.get_desc(),
                                              n.a, n.b);
                dnnl::eltwise_forward::primitive_desc pd(d, attrWithScratch(), I.eng);
                std::unordered_map<int, memory> args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::eltwise_forward(pd), std::move(args), {src.storage, dst.storage});
                break;
            }
            case Node::Kind::PRelu: {
                Ref src = ensure(n.inputs[0], L.mds[n.output]);
                Ref dst = blobRef(n.output);
                const memory::dim slopes = memory::dim(layer.weights.size());
                const memory::desc weiMd({1, slopes, 1, 1}, I.act, tag::any);
                dnnl::prelu_forward::desc d(dnnl::prop_kind::forward_inference, src.mem.get_desc(), weiMd);
                dnnl::prelu_forward::primitive_desc pd(d, attrWithScratch(), I.eng);
                std::unordered_map<int, memory> args = {
                    {DNNL_ARG_SRC, src.mem},
                    {DNNL_ARG_WEIGHTS, I.weightsFor(layer, n.layer, pd.weights_desc(), {1, slopes, 1, 1})},
                    {DNNL_ARG_DST, dst.mem}};
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::prelu_forward(pd), std::move(args), {src.storage, dst.storage});
                break;
            }
            case Node::Kind::Nearest: {
                Ref src = ensure(n.inputs[0], inLayoutOf(n.output, L.shapes[n.inputs[0]]));
                Ref dst = blobRef(n.output);
                dnnl::resampling_forward::desc d(dnnl::prop_kind::forward_inference,
                                                 dnnl::algorithm::resampling_nearest, src.mem.get_desc(),
                                                 L.mds[n.output]);
                dnnl::resampling_forward::primitive_desc pd(d, attrWithScratch(), I.eng);
                std::unordered_map<int, memory> args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
                addScratch(args, pd.scratchpad_desc());
                addStep(dnnl::resampling_forward(pd), std::move(args), {src.storage, dst.storage});
                break;
            }
            case Node::Kind::PixelShuffle: {
                const Shape &is = L.shapes[n.inputs[0]];
                Ref plain = ensure(n.inputs[0], memory::desc({1, is.c, is.h, is.w}, I.act, tag::nchw));
                Ref dstBlob = blobRef(n.output);
                const memory::dim r = n.factorH, C = os.c, H = is.h, W = is.w;
                const memory::dims dims = {C, r, r, H, W};
                const memory::dims srcStrides = n.mode == 0
                                                    ? memory::dims{r * r * H * W, r * H * W, H * W, W, 1}
                                                    : memory::dims{H * W, r * C * H * W, C * H * W, W, 1};
                const memory::dims dstStrides = {H * r * W * r, W * r, 1, r * W * r, r};
                Ref from = view(memory::desc(dims, I.act, srcStrides), plain.storage, plain.offset);
                Ref to = view(memory::desc(dims, I.act, dstStrides), dstBlob.storage, dstBlob.offset);
                addStep(dnnl::reorder(from.mem, to.mem), {{DNNL_ARG_FROM, from.mem}, {DNNL_ARG_TO, to.mem}},
                        {plain.storage, dstBlob.storage});
                break;
            }
            }
        }

        // The result leaves as planar floats; the body's result stays as it is for the tail.
        const Shape &os = L.shapes[p.out];
        Ref input = blobRef(p.in);
        Ref output = p.out == G.outputBlob()
                         ? ensure(p.out, memory::desc({1, os.c, os.h, os.w}, dt::f32, tag::nchw))
                         : blobRef(p.out);
        touch(input.storage, 0);
        touch(output.storage, int(P.steps.size()));
        P.input = {input.storage, input.offset};
        P.output = {output.storage, output.offset};
        P.inputMem = input.mem;
        P.outputMem = output.mem;
        P.outH = os.h;
        P.outW = os.w;
        P.arenaBytes = assignOffsets(P.storages);
        return plan;
    };

    std::unique_ptr<Plan> plan;
    const auto started = std::chrono::steady_clock::now();
    try {
        plan = build();
    } catch (const FusionUnsupported &) {
        if (m_verbose)
            std::fprintf(stderr, "engine: fused sums unsupported here, running them separately\n");
        m_plans.clear();
        m_graph = std::make_unique<Graph>(m_model, GraphOptions{false});
        ++m_generation;
        plan = build();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN cannot run this model: ") + e.what());
    }
    if (m_verbose)
        std::fprintf(
            stderr, "engine: %s plan for %dx%d built in %.3f s, %.0f MB working memory (estimated %.0f MB)\n",
            piece == Piece::Whole  ? "model"
            : piece == Piece::Body ? "body"
                                   : "tail",
            width, height, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            (plan->arenaBytes + plan->scratchBytes) / 1048576.0,
            estimatePart(piece, height, width) / 1048576.0);
    return *m_plans.emplace(key, std::move(plan)).first->second;
}

void Executor::bind(Plan &P) {
    Impl &I = *m_impl;
    const int slot = P.slot;
    if (I.arenaBytes[slot] < P.arenaBytes) {
        std::free(I.arena[slot]);
        I.arena[slot] = nullptr;
        I.arena[slot] = allocAligned(P.arenaBytes);
        I.arenaBytes[slot] = P.arenaBytes;
    }
    if (I.scratchBytes < P.scratchBytes) {
        std::free(I.scratch);
        I.scratch = nullptr;
        I.scratch = allocAligned(P.scratchBytes);
        I.scratchBytes = P.scratchBytes;
    }
    char *base = static_cast<char *>(I.arena[slot]);
    if (P.boundArena != I.arena[slot]) {
        for (auto &b : P.bound)
            b.mem.set_data_handle(base + P.storages[b.storage].offset + b.offset);
        P.boundArena = I.arena[slot];
    }
    if (P.boundScratch != I.scratch) {
        for (auto &m : P.scratchUsers)
            m.set_data_handle(I.scratch);
        P.boundScratch = I.scratch;
    }
}

void Executor::execute(Plan &P) {
    Impl &I = *m_impl;
    try {
        for (auto &step : P.steps)
            step.prim.execute(I.strm, step.args);
        I.strm.wait();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN failed: ") + e.what());
    }
}

void Executor::run(const float *input, int height, int width, float *output) {
    Impl &I = *m_impl;
    const int s = scale();
    // All plans first: building one may fall back to an unfused graph and drop the others.
    Plan *body = nullptr, *tail = nullptr;
    Bands bands;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int generation = m_generation;
        if (!banded()) {
            body = &planFor(Piece::Whole, height, width);
        } else {
            bands = bandsFor(height, width);
            body = &planFor(Piece::Body, height, width);
            tail = &planFor(Piece::Tail, bands.window, width);
        }
        if (generation == m_generation)
            break;
    }

    bind(*body);
    std::memcpy(body->inputMem.get_data_handle(), input, size_t(3) * height * width * sizeof(float));
    execute(*body);
    if (!tail) {
        std::memcpy(output, body->outputMem.get_data_handle(),
                    size_t(3) * body->outH * body->outW * sizeof(float));
        return;
    }

    // The tail runs on windows of the body's result, bands.window rows high, each giving the
    // output rows of its middle band; windows keep one height so one plan serves them all.
    const int radius = m_graph->tailRadius();
    const memory::desc cutMd = body->outputMem.get_desc();
    const memory::desc windowMd =
        cutMd.submemory_desc({1, cutMd.dims()[1], bands.window, width}, {0, 0, 0, 0});
    const size_t rowBytes = size_t(cutMd.data.format_desc.blocking.strides[2]) * I.eltSize;
    char *cut = static_cast<char *>(body->outputMem.get_data_handle());
    memory from(windowMd, I.eng, cut);
    bind(*tail);
    dnnl::reorder feed(from, tail->inputMem);
    const size_t outPlane = size_t(height) * s * width * s;
    const size_t tailPlane = size_t(tail->outH) * tail->outW;
    const auto *result = static_cast<const float *>(tail->outputMem.get_data_handle());
    for (int r0 = 0; r0 < height; r0 += bands.rows) {
        const int r1 = std::min(height, r0 + bands.rows);
        const int w0 = std::clamp(r0 - radius, 0, height - bands.window);
        from.set_data_handle(cut + size_t(w0) * rowBytes);
        try {
            feed.execute(I.strm, from, tail->inputMem);
        } catch (const dnnl::error &e) {
            throw EngineError(std::string("oneDNN failed: ") + e.what());
        }
        execute(*tail);
        const size_t rowFloats = size_t(width) * s;
        for (int c = 0; c < 3; ++c)
            std::memcpy(output + c * outPlane + size_t(r0) * s * rowFloats,
                        result + c * tailPlane + size_t(r0 - w0) * s * rowFloats,
                        size_t(r1 - r0) * s * rowFloats * sizeof(float));
    }
}

} // namespace corvane::engine
