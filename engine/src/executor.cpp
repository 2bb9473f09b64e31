#include "executor.h"

#include "errors.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    void *p = std::aligned_alloc(4096, (std::max<size_t>(bytes, 1) + 4095) / 4096 * 4096);
    if (!p)
        throw EngineError("out of memory");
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
    int64_t total = 1;
    for (int i = 0; i < nd; ++i)
        total *= d.dims[i];
    int64_t idx[DNNL_MAX_NDIMS] = {};
    for (int64_t n = 0; n < total; ++n) {
        int64_t rem = n;
        for (int i = nd - 1; i >= 0; --i) {
            idx[i] = rem % d.dims[i];
            rem /= d.dims[i];
        }
        int64_t offset = d.offset0;
        for (int i = 0; i < nd; ++i)
            offset += idx[i] / blockOf[i] * blk.strides[i];
        // Inner blocks, outermost first; a dimension may be split over several of them.
        int64_t inner = 0;
        int64_t within[DNNL_MAX_NDIMS];
        for (int i = 0; i < nd; ++i)
            within[i] = blockOf[i];
        for (int k = 0; k < blk.inner_nblks; ++k) {
            const int dim = int(blk.inner_idxs[k]);
            within[dim] /= blk.inner_blks[k];
            inner = inner * blk.inner_blks[k] + (idx[dim] % blockOf[dim]) / within[dim] % blk.inner_blks[k];
        }
        offset += inner;
        if (bf16) {
            const uint16_t v = floatToBf16(values[n]);
            std::memcpy(base + offset * 2, &v, 2);
        } else {
            std::memcpy(base + offset * 4, &values[n], 4);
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

    void *arena = nullptr;
    size_t arenaBytes = 0;
    void *scratch = nullptr;
    size_t scratchBytes = 0;
    GraphOptions graphOptions;

    ~Impl() {
        std::free(arena);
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
    int outH = 0, outW = 0;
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

Layout planLayout(const Graph &graph, int height, int width, dt act, size_t eltSize, tag actTag, tag slotTag,
                  int block) {
    Layout L;
    L.shapes = graph.inferShapes(height, width);
    const size_t blobs = L.shapes.size();
    L.mds.resize(blobs);
    L.computed.assign(blobs, false);
    L.places.resize(blobs);
    const auto &nodes = graph.nodes();
    L.concatInPlace.assign(nodes.size(), false);

    auto actMd = [&](const Shape &s) {
        return memory::desc({1, s.c, s.h, s.w}, act, actTag);
    };
    const int in = graph.inputBlob(), out = graph.outputBlob();
    L.mds[in] = memory::desc({1, 3, height, width}, dt::f32, tag::nchw);
    L.computed[in] = true;
    for (const Node &n : nodes) {
        const Shape &s = L.shapes[n.output];
        L.computed[n.output] = true;
        if (n.kind == Node::Kind::Conv && n.output == out)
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

    // Concatenations become free when their inputs are written straight into their slots.
    if (block > 0) {
        for (int k = int(nodes.size()) - 1; k >= 0; --k) {
            const Node &n = nodes[k];
            if (n.kind != Node::Kind::Concat)
                continue;
            const int o = n.output;
            bool alignable = true;
            for (int i : n.inputs)
                alignable = alignable && L.shapes[i].c % block == 0;
            if (!alignable)
                continue;
            const size_t plane = size_t(L.shapes[o].h) * L.shapes[o].w * eltSize;
            if (L.places[o].storage < 0) {
                bool contiguous = L.places[n.inputs[0]].storage >= 0;
                size_t expect = L.places[n.inputs[0]].offset;
                for (int i : n.inputs) {
                    contiguous = contiguous && L.places[i].storage == L.places[n.inputs[0]].storage &&
                                 L.places[i].offset == expect;
                    expect += size_t(L.shapes[i].c) * plane;
                }
                if (contiguous) {
                    L.places[o] = L.places[n.inputs[0]];
                    L.concatInPlace[k] = true;
                    continue;
                }
                L.places[o] = {L.newStorage(L.mds[o].get_size()), 0};
            }
            size_t offset = L.places[o].offset;
            bool allInPlace = true;
            for (int i : n.inputs) {
                const Place slot{L.places[o].storage, offset};
                if (L.places[i].storage < 0 && i != in && i != out && L.mds[i] == slotMd(L.shapes[i]))
                    L.places[i] = slot;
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

size_t Executor::estimateBytes(int height, int width) const {
    const Impl &I = *m_impl;
    Layout L = planLayout(*m_graph, height, width, I.act, I.eltSize, I.actTag, I.slotTag, I.slotBlock);
    const auto &nodes = m_graph->nodes();
    auto touch = [&](int blob, int step) {
        Storage &s = L.storages[L.places[blob].storage];
        s.first = std::min(s.first, step);
        s.last = std::max(s.last, step);
    };
    touch(m_graph->inputBlob(), 0);
    size_t extra = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const Node &n = nodes[k];
        for (int i : n.inputs)
            touch(i, int(k));
        for (const PostOp &op : n.post)
            if (op.blob >= 0)
                touch(op.blob, int(k));
        touch(n.output, int(k));
        if (n.kind == Node::Kind::PixelShuffle)
            extra = std::max(extra, L.mds[n.inputs[0]].get_size());
    }
    touch(m_graph->outputBlob(), int(nodes.size()));
    const Shape &o = L.shapes[m_graph->outputBlob()];
    // Reorders of the first input and of the result, plus oneDNN's own scratch space.
    extra += size_t(o.c) * o.h * o.w * 4 + size_t(3) * height * width * 4 + (size_t(32) << 20);
    return assignOffsets(L.storages) + extra;
}

Executor::Plan &Executor::planFor(int height, int width) {
    auto key = std::make_pair(height, width);
    auto it = m_plans.find(key);
    if (it != m_plans.end())
        return *it->second;

    Impl &I = *m_impl;
    auto build = [&]() {
        auto plan = std::make_unique<Plan>();
        Plan &P = *plan;
        const Graph &G = *m_graph;
        Layout L = planLayout(G, height, width, I.act, I.eltSize, I.actTag, I.slotTag, I.slotBlock);
        P.storages = std::move(L.storages);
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
        for (size_t k = 0; k < nodes.size(); ++k) {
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
                    // Copy only the inputs that were not written into their slot.
                    const size_t plane = size_t(os.h) * os.w * I.eltSize;
                    size_t offset = outPlace.offset;
                    for (int i : n.inputs) {
                        const Place slot{outPlace.storage, offset};
                        if (!(L.places[i] == slot)) {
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

        const Shape &os = L.shapes[G.outputBlob()];
        Ref input = blobRef(G.inputBlob());
        Ref output = ensure(G.outputBlob(), memory::desc({1, os.c, os.h, os.w}, dt::f32, tag::nchw));
        touch(input.storage, 0);
        touch(output.storage, int(P.steps.size()));
        P.input = {input.storage, input.offset};
        P.output = {output.storage, output.offset};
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
        plan = build();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN cannot run this model: ") + e.what());
    }
    if (m_verbose)
        std::fprintf(
            stderr, "engine: plan for %dx%d built in %.3f s, %.0f MB working memory (estimated %.0f MB)\n",
            width, height, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            (plan->arenaBytes + plan->scratchBytes) / 1048576.0, estimateBytes(height, width) / 1048576.0);
    return *m_plans.emplace(key, std::move(plan)).first->second;
}

void Executor::run(const float *input, int height, int width, float *output) {
    Plan &P = planFor(height, width);
    Impl &I = *m_impl;
    if (I.arenaBytes < P.arenaBytes) {
        std::free(I.arena);
        I.arena = nullptr;
        I.arena = allocAligned(P.arenaBytes);
        I.arenaBytes = P.arenaBytes;
    }
    if (I.scratchBytes < P.scratchBytes) {
        std::free(I.scratch);
        I.scratch = nullptr;
        I.scratch = allocAligned(P.scratchBytes);
        I.scratchBytes = P.scratchBytes;
    }
    char *base = static_cast<char *>(I.arena);
    if (P.boundArena != I.arena) {
        for (auto &b : P.bound)
            b.mem.set_data_handle(base + P.storages[b.storage].offset + b.offset);
        P.boundArena = I.arena;
    }
    if (P.boundScratch != I.scratch) {
        for (auto &m : P.scratchUsers)
            m.set_data_handle(I.scratch);
        P.boundScratch = I.scratch;
    }
    std::memcpy(base + P.storages[P.input.storage].offset + P.input.offset, input,
                size_t(3) * height * width * sizeof(float));
    try {
        for (auto &step : P.steps)
            step.prim.execute(I.strm, step.args);
        I.strm.wait();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN failed: ") + e.what());
    }
    std::memcpy(output, base + P.storages[P.output.storage].offset + P.output.offset,
                size_t(3) * P.outH * P.outW * sizeof(float));
}

} // namespace corvane::engine
