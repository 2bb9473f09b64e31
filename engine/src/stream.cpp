// Streaming: the image goes through the model in full-width bands of rows, layer by layer, on
// the band schedule (stream/schedule.h) with each blob's rows in rings (stream/rowrings.h), so
// that every row of every layer is computed exactly once and the working memory is a few rows
// per blob instead of a whole image.
#include "executor.h"

#include "errors.h"
#include "plan/dnnl.h"
#include "plan/plan.h"
#include "plan/runtime.h"
#include "profile.h"
#include "stream/rowrings.h"
#include "stream/schedule.h"
#include "stream/streamcontext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

constexpr size_t kStreamScratch = size_t(32) << 20;
constexpr size_t kBandChannelBytes = 16384;

} // namespace

size_t Executor::streamBytes(int height, int width, int bandRows) const {
    const std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    Schedule schedule(*m_graph, shapes, *m_runtime);
    schedule.dryRun(bandRows);
    size_t total = kStreamScratch;
    for (const BlobRows &blob : schedule.blobs())
        total += RowRings::ringBytes(blob);
    // The planar bands in and out, and the conversions around them.
    const int factor = scale();
    total += size_t(bandRows) * width * 3 * 4 * 2;
    total += size_t(bandRows + 8) * factor * factor * width * 3 * 4 * 2;
    return total;
}

int Executor::chooseStreamBand(int height, int width, size_t bytes) const {
    // A band's rows of one channel should take about 16 KB: each step then has enough rows to
    // run near its best, and a layer's rows are still in the cache when the next layer reads
    // them. Paired runs with both models in bf16: 800 wide, bands of 8 rows took 0.92 of the
    // time of bands of 4; 1520 wide, bands of 4 took 0.88 to 0.93 of the time of bands of 8 and
    // 0.88 to 0.95 of bands of 2; 4020 wide, bands of 2 took 0.96 of bands of 4. In fp32,
    // 1520 wide, bands of 2 and 4 ran equally fast. Smaller bands hold less memory as well.
    static const int ladder[] = {8, 4, 2, 1};
    for (int rows : ladder) {
        if (rows > height && rows != 1)
            continue;
        if (rows > 1 && size_t(rows) * width * m_runtime->eltSize > kBandChannelBytes)
            continue;
        if (streamBytes(height, width, rows) <= bytes)
            return rows;
    }
    return 0;
}

void Executor::runStreamed(int height, int width, int bandRows, const RowReader &readRows,
                           const RowWriter &writeRows) {
    Runtime &runtime = *m_runtime;
    // Merged operands the kernels cannot take make the graph fall back to separate sums; find
    // that out before any row is read.
    for (int attempt = 0;; ++attempt) {
        bool fine = true;
        const std::vector<Shape> shapes = m_graph->inferShapes(height, width);
        for (const Node &node : m_graph->nodes()) {
            if (node.kind != Node::Kind::Conv || std::none_of(node.post.begin(), node.post.end(),
                                                              [](const PostOp &op) { return op.blob >= 0; }))
                continue;
            const Shape &in = shapes[node.inputs[0]], &out = shapes[node.output];
            const dt outType = node.output == m_graph->outputBlob() ? dt::f32 : runtime.act;
            try {
                auto pd = onednn::convolution(
                    runtime.eng, onednn::tensorDesc(in, runtime.act, tag::nhwc),
                    memory::desc({node.outChannels, node.inChannels, node.kernelH, node.kernelW}, runtime.act,
                                 tag::any),
                    memory::desc(), onednn::tensorDesc(out, outType, tag::nhwc),
                    {node.padTop, node.padLeft, node.padBottom, node.padRight}, node.post);
                fine = !onednn::isReference(pd);
            } catch (const dnnl::error &) {
                fine = false;
            }
            if (!fine)
                break;
        }
        if (fine || attempt > 0)
            break;
        if (m_verbose)
            std::fprintf(stderr, "engine: fused sums unsupported here, running them separately\n");
        m_plans.clear();
        m_graph = std::make_unique<Graph>(m_model, GraphOptions{false});
        ++m_generation;
    }

    const Graph &graph = *m_graph;
    const std::vector<Shape> shapes = graph.inferShapes(height, width);
    Schedule sizing(graph, shapes, runtime);
    sizing.dryRun(bandRows);
    Schedule schedule(graph, shapes, runtime);
    schedule.setProfile(m_profile);
    schedule.sizeLike(sizing);
    RowRings rows;
    const size_t total = rows.place(schedule.blobs(), m_rowRings);
    if (m_verbose)
        std::fprintf(stderr, "engine: streaming %dx%d in bands of %d rows, %.0f MB of rows%s\n", width,
                     height, bandRows, total / 1048576.0, rows.rings() ? " in rings" : "");

    StreamContext context(runtime, graph, schedule.blobs());
    std::vector<char> converted, edged;
    struct Conv {
        dnnl::convolution_forward prim;
        memory::desc src, scratch;
        memory weights;
        bool convert = false;
    };
    std::map<std::tuple<int, int, int>, Conv> convs;
    const auto &nodes = graph.nodes();
    const Model &model = graph.model();
    auto &blobs = schedule.blobs();
    auto window = [&](int blob, int a, int b) {
        return context.window(blob, a, b);
    };
    auto run = [&](dnnl::primitive prim, StreamContext::Args args) {
        context.run(prim, args);
    };
    auto copy = [&](const memory &from, const memory &to) {
        context.copy(from, to);
    };
    auto step = [&](int k, int a, int b) {
        if (k < 0) {
            context.readInput(readRows, a, b);
            return;
        }
        const Node &node = nodes[k];
        const int out = node.output;
        const memory dst = window(out, a, b);
        switch (node.kind) {
        case Node::Kind::Conv: {
            const Layer &layer = model.layers[node.layer];
            const int src = node.inputs[0];
            const auto [s, e] = RowReach{1, node.kernelH, node.padTop}.rowsRead(blobs[src].h, a, b);
            const int top = s - (a - node.padTop);
            const int bottom = (b - node.padTop + node.kernelH - 1) - e;
            // The zero rows above the image's first row and below its last are written out rather
            // than left to the kernel's padding: oneDNN 2.6 reads past its buffers (and can crash)
            // creating some bf16 AMX convolutions padded on one side only, as a window at the
            // image's edge is (seen: 8 rows in, 7 out, padded below). Every streamed convolution
            // is then padded at its sides only, and the copy is a few rows at the image's edges.
            const int rowsIn = (e - s) + top + bottom;
            memory srcMem = window(src, s, e);
            if (top > 0 || bottom > 0) {
                const size_t rowBytes = blobs[src].rowBytes;
                edged.assign(size_t(rowsIn) * rowBytes, 0); // all-zero bits: 0 in fp32 and bf16
                std::memcpy(edged.data() + size_t(top) * rowBytes, blobs[src].row(s),
                            size_t(e - s) * rowBytes);
                srcMem = memory(blobs[src].md(rowsIn), runtime.eng, edged.data());
            }
            auto key = std::make_tuple(k, rowsIn, b - a);
            auto it = convs.find(key);
            if (it == convs.end()) {
                it = context.make([&] {
                    const memory::desc srcMd = blobs[src].md(rowsIn);
                    const memory::desc weightsMd(
                        {node.outChannels, node.inChannels, node.kernelH, node.kernelW}, runtime.act,
                        tag::any);
                    const memory::desc biasMd = layer.bias.empty()
                                                    ? memory::desc()
                                                    : memory::desc({node.outChannels}, dt::f32, tag::a);
                    const onednn::Padding padding{0, node.padLeft, 0, node.padRight};
                    auto pd = onednn::convolution(runtime.eng, srcMd, weightsMd, biasMd, blobs[out].md(b - a),
                                                  padding, node.post);
                    bool convert = false;
                    if (onednn::isReference(pd)) {
                        auto other = onednn::convolution(
                            runtime.eng,
                            onednn::tensorDesc({blobs[src].c, rowsIn, blobs[src].w}, runtime.act, tag::any),
                            weightsMd, biasMd, blobs[out].md(b - a), padding, node.post);
                        if (!onednn::isReference(other)) {
                            pd = other;
                            convert = pd.src_desc() != srcMd;
                        }
                    }
                    Conv conv{
                        dnnl::convolution_forward(pd), pd.src_desc(), pd.scratchpad_desc(),
                        runtime.weightsFor(layer, node.layer, pd.weights_desc(),
                                           {node.outChannels, node.inChannels, node.kernelH, node.kernelW}),
                        convert};
                    return convs.emplace(key, std::move(conv)).first;
                });
            }
            Conv &conv = it->second;
            if (conv.convert) {
                converted.resize(conv.src.get_size());
                memory to(conv.src, runtime.eng, converted.data());
                copy(srcMem, to);
                srcMem = to;
            }
            std::unordered_map<int, memory> args = {
                {DNNL_ARG_SRC, srcMem}, {DNNL_ARG_WEIGHTS, conv.weights}, {DNNL_ARG_DST, dst}};
            if (!layer.bias.empty())
                args[DNNL_ARG_BIAS] = runtime.biasFor(layer, node.layer);
            int index = 0;
            for (const PostOp &op : node.post) {
                if (op.blob >= 0)
                    args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1] = window(op.blob, a, b);
                ++index;
            }
            context.addScratch(args, conv.scratch);
            run(conv.prim, std::move(args));
            break;
        }
        case Node::Kind::Concat: {
            // Channels-last: each pixel's channels are the inputs' channels one after another.
            // A plain copy: oneDNN's concatenation spends more time per call than the copy
            // takes on a few rows.
            const BlobRows &to = blobs[out];
            const size_t element = memory::data_type_size(to.type);
            const int64_t pixels = int64_t(b - a) * to.w;
            std::vector<std::pair<const char *, size_t>> parts;
            for (int blob : node.inputs)
                parts.push_back({blobs[blob].row(a), size_t(blobs[blob].c) * element});
            char *target = to.row(a);
            const size_t stride = size_t(to.c) * element;
            // One parallel loop for all inputs: each one ends in the threads waiting for each other.
#pragma omp parallel for
            for (int64_t p = 0; p < pixels; ++p) {
                char *pixel = target + size_t(p) * stride;
                for (const auto &[source, bytes] : parts) {
                    std::memcpy(pixel, source + size_t(p) * bytes, bytes);
                    pixel += bytes;
                }
            }
            break;
        }
        case Node::Kind::Sum: {
            std::vector<memory::desc> mds;
            std::unordered_map<int, memory> args;
            for (size_t i = 0; i < node.inputs.size(); ++i) {
                memory m = window(node.inputs[i], a, b);
                mds.push_back(m.get_desc());
                args[DNNL_ARG_MULTIPLE_SRC + int(i)] = m;
            }
            auto pd = onednn::sum(runtime.eng, dst.get_desc(), node.coefficients, mds);
            args[DNNL_ARG_DST] = dst;
            context.addScratch(args, pd.scratchpad_desc());
            run(dnnl::sum(pd), std::move(args));
            break;
        }
        case Node::Kind::Binary: {
            memory first = window(node.inputs[0], a, b), second = window(node.inputs[1], a, b);
            auto pd =
                onednn::binary(runtime.eng, node.binary, first.get_desc(), second.get_desc(), dst.get_desc());
            std::unordered_map<int, memory> args = {
                {DNNL_ARG_SRC_0, first}, {DNNL_ARG_SRC_1, second}, {DNNL_ARG_DST, dst}};
            context.addScratch(args, pd.scratchpad_desc());
            run(dnnl::binary(pd), std::move(args));
            break;
        }
        case Node::Kind::Linear:
        case Node::Kind::Clip:
        case Node::Kind::Relu: {
            const PostOp::Kind kind = node.kind == Node::Kind::Linear ? PostOp::Kind::Linear
                                      : node.kind == Node::Kind::Clip ? PostOp::Kind::Clip
                                                                      : PostOp::Kind::Relu;
            memory src = window(node.inputs[0], a, b);
            auto pd = onednn::eltwise(runtime.eng, kind, src.get_desc(), node.a, node.b);
            std::unordered_map<int, memory> args = {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}};
            context.addScratch(args, pd.scratchpad_desc());
            run(dnnl::eltwise_forward(pd), std::move(args));
            break;
        }
        case Node::Kind::PRelu: {
            const Layer &layer = model.layers[node.layer];
            memory src = window(node.inputs[0], a, b);
            const memory::dim slopes = memory::dim(layer.weights.size());
            const memory::desc weightsMd({1, slopes, 1, 1}, runtime.act, tag::any);
            auto pd = onednn::prelu(runtime.eng, src.get_desc(), weightsMd);
            std::unordered_map<int, memory> args = {
                {DNNL_ARG_SRC, src},
                {DNNL_ARG_WEIGHTS,
                 runtime.weightsFor(layer, node.layer, pd.weights_desc(), {1, slopes, 1, 1})},
                {DNNL_ARG_DST, dst}};
            context.addScratch(args, pd.scratchpad_desc());
            run(dnnl::prelu_forward(pd), std::move(args));
            break;
        }
        case Node::Kind::Nearest: {
            const int f = node.factorH;
            const auto [s, e] = RowReach{node.factorH}.rowsRead(blobs[node.inputs[0]].h, a, b);
            // Whole input rows in, then only the output rows wanted.
            const int full = (e - s) * f;
            memory src = window(node.inputs[0], s, e);
            if (a == s * f && b == e * f) {
                auto pd = onednn::nearest(runtime.eng, src.get_desc(), dst.get_desc());
                run(dnnl::resampling_forward(pd), {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}});
            } else {
                std::vector<char> temp(blobs[out].md(full).get_size());
                memory whole(blobs[out].md(full), runtime.eng, temp.data());
                auto pd = onednn::nearest(runtime.eng, src.get_desc(), whole.get_desc());
                run(dnnl::resampling_forward(pd), {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, whole}});
                runtime.strm.wait();
                std::memcpy(blobs[out].row(a), temp.data() + size_t(a - s * f) * blobs[out].rowBytes,
                            size_t(b - a) * blobs[out].rowBytes);
            }
            break;
        }
        case Node::Kind::PixelShuffle: {
            const int f = node.factorH;
            const auto [s, e] = RowReach{node.factorH}.rowsRead(blobs[node.inputs[0]].h, a, b);
            if (a != s * f || (b != e * f))
                throw EngineError("streamed pixel shuffle out of step");
            const BlobRows &in = blobs[node.inputs[0]];
            const onednn::ShuffleViews views =
                onednn::channelsLastShuffle(blobs[out].c, f, e - s, in.w, node.mode, in.type);
            copy(memory(views.from, runtime.eng, in.row(s)),
                 memory(views.to, runtime.eng, blobs[out].row(a)));
            break;
        }
        }
    };
    auto emit = [&](int a, int b) {
        context.writeOutput(writeRows, a, b);
    };
    auto timed = [&](const std::string &kind, double flops, auto &&work) {
        if (!m_profile) {
            work();
            return;
        }
        const double creationBefore = context.creationSeconds();
        const auto started = std::chrono::steady_clock::now();
        work();
        runtime.strm.wait();
        // Creating a kernel is counted apart: it happens once per shape, not per band.
        const double created = context.creationSeconds() - creationBefore;
        m_profile->add(
            kind, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() - created,
            flops);
        if (created > 0)
            m_profile->add("kernel creation", created, 0);
    };
    auto profiledStep = [&](int k, int a, int b) {
        if (!m_profile)
            return step(k, a, b);
        if (k < 0)
            return timed("input conversion", 0, [&] { step(k, a, b); });
        const Node &node = nodes[k];
        const BlobRows &out = blobs[node.output];
        timed(layerKind(node, out.h > blobs[graph.inputBlob()].h), layerFlops(node, b - a, out.w),
              [&] { step(k, a, b); });
    };
    auto profiledEmit = [&](int a, int b) {
        timed("output conversion", 0, [&] { emit(a, b); });
    };
    try {
        schedule.walk(bandRows, true, profiledStep, profiledEmit);
        runtime.strm.wait();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN failed: ") + e.what());
    }
}

} // namespace corvane::engine
