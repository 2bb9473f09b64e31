// Streaming: the image goes through the model in full-width bands of rows, layer by layer.
// Each blob keeps only the rows its consumers still need (a 3x3 convolution one row above the
// next one it computes; a residual sum or a concatenation the rows its other, deeper input has
// not reached yet), so every row of every layer is computed exactly once and the working
// memory is a few rows per blob instead of a whole image. All blobs are stored channels-last:
// a run of rows is then a dense tensor of its own, which oneDNN's kernels take as it is.
#include "executor.h"

#include "errors.h"
#include "plan/dnnl.h"
#include "plan/plan.h"
#include "plan/runtime.h"
#include "profile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

// What a node reads from one of its inputs.
enum class Role { Window, Operand, Upscaled };

struct Use {
    int blob;
    Role role;
};

std::vector<Use> usesOf(const Node &node) {
    std::vector<Use> uses;
    switch (node.kind) {
    case Node::Kind::Conv:
        uses.push_back({node.inputs[0], Role::Window});
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                uses.push_back({op.blob, Role::Operand});
        break;
    case Node::Kind::Nearest:
    case Node::Kind::PixelShuffle:
        uses.push_back({node.inputs[0], Role::Upscaled});
        break;
    default:
        for (int blob : node.inputs)
            uses.push_back({blob, Role::Operand});
    }
    return uses;
}

// Rows [first, end) of an input that output rows [a, b) read.
std::pair<int, int> rowsRead(const Node &node, Role role, int inputHeight, int a, int b) {
    switch (role) {
    case Role::Window:
        return {std::clamp(a - node.padTop, 0, inputHeight),
                std::clamp(b - node.padTop + node.kernelH - 1, 0, inputHeight)};
    case Role::Upscaled:
        return {a / node.factorH, std::min(inputHeight, (b + node.factorH - 1) / node.factorH)};
    default:
        return {a, b};
    }
}

// Output rows that can be computed once an input holds its first `done` rows.
int rowsAllowed(const Node &node, Role role, int done) {
    switch (role) {
    case Role::Window:
        return std::max(0, done + node.padTop - node.kernelH + 1);
    case Role::Upscaled:
        return done * node.factorH;
    default:
        return done;
    }
}

struct BlobRows {
    int c = 0, h = 0, w = 0;
    dt type = dt::f32;
    size_t rowBytes = 0;
    int lo = 0, hi = 0; // rows held: [lo, hi)
    int cap = 0;        // most rows ever held
    int most = 0;       // most rows one step adds
    int first = 0;      // the row at the buffer's start
    size_t ring = 0;    // a ring of this many bytes, mapped twice in a row; 0: a plain buffer
    char *base = nullptr;
    char *row(int y) const {
        return ring ? base + size_t(y) * rowBytes % ring : base + size_t(y - first) * rowBytes;
    }
    memory::desc md(int rows) const { return onednn::tensorDesc({c, rows, w}, type, tag::nhwc); }
};

// The schedule: which rows every node computes in each band, and what each blob keeps. Run
// once without computing to size the buffers, then for real.
class Schedule {
public:
    Schedule(const Graph &graph, const std::vector<Shape> &shapes, const Runtime &runtime)
        : m_graph(graph), m_done(shapes.size(), 0), m_blobs(shapes.size()) {
        const int output = graph.outputBlob();
        for (size_t b = 0; b < shapes.size(); ++b) {
            BlobRows &blob = m_blobs[b];
            blob.c = shapes[b].c;
            blob.h = shapes[b].h;
            blob.w = shapes[b].w;
            blob.type = runtime.act;
        }
        for (const Node &node : graph.nodes())
            if (node.kind == Node::Kind::Conv && node.output == output)
                m_blobs[output].type = dt::f32;
        for (BlobRows &blob : m_blobs)
            blob.rowBytes = size_t(blob.c) * blob.w * memory::data_type_size(blob.type);
        m_consumers.resize(shapes.size());
        const auto &nodes = graph.nodes();
        for (size_t k = 0; k < nodes.size(); ++k) {
            m_uses.push_back(usesOf(nodes[k]));
            for (const Use &use : m_uses.back())
                m_consumers[use.blob].push_back({int(k), use.role});
        }
    }

    std::vector<BlobRows> &blobs() { return m_blobs; }
    int done(int blob) const { return m_done[blob]; }
    bool finished() const { return m_done[m_graph.outputBlob()] >= m_blobs[m_graph.outputBlob()].h; }

    // The first row of the blob any consumer still reads.
    int keepFrom(int blob) const {
        int keep = m_blobs[blob].hi;
        for (auto [k, role] : m_consumers[blob]) {
            const Node &node = m_graph.nodes()[k];
            const int d = m_done[node.output];
            if (d < m_blobs[node.output].h)
                keep = std::min(keep, rowsRead(node, role, m_blobs[blob].h, d, d + 1).first);
        }
        return keep;
    }

    // Drops rows nobody reads any more. The rows still held move to the buffer's start when the
    // next step's rows would not fit after them.
    void release(bool move) {
        const auto started = std::chrono::steady_clock::now();
        m_moves.clear();
        for (size_t b = 0; b < m_blobs.size(); ++b) {
            BlobRows &blob = m_blobs[b];
            const int keep = int(b) == m_graph.outputBlob() ? blob.hi : keepFrom(int(b));
            blob.lo = std::max(blob.lo, keep);
            if (!move || blob.ring || blob.hi - blob.first + blob.most <= blob.cap)
                continue;
            if (blob.hi > blob.lo)
                m_moves.push_back({blob.base, blob.row(blob.lo), size_t(blob.hi - blob.lo) * blob.rowBytes});
            blob.first = blob.lo;
        }
        // Nearly every blob keeps a row or two after each band: a few hundred small moves. On
        // one thread they took 7 to 9% of a streamed run (1500 x 300, bf16, either model);
        // spread over the threads, half that.
        const int64_t count = int64_t(m_moves.size());
#pragma omp parallel for schedule(dynamic, 8) if (count > 1)
        for (int64_t i = 0; i < count; ++i)
            std::memmove(m_moves[i].to, m_moves[i].from, m_moves[i].bytes);
        if (m_profile && move)
            m_profile->add("row moves",
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                           0);
    }

    void setProfile(LayerProfile *profile) {
        m_profile = profile;
    }

    // The rows the node computes now: [done, end). At most a band's worth, scaled to the
    // blob's height: once the input is complete, the deep layers would otherwise catch up in
    // one step and every blob would hold as many rows as the model is deep.
    std::pair<int, int> next(int k, int bandRows) const {
        const Node &node = m_graph.nodes()[k];
        const BlobRows &out = m_blobs[node.output];
        const int inputHeight = m_blobs[m_graph.inputBlob()].h;
        int limit = int((int64_t(bandRows) * out.h + inputHeight - 1) / inputHeight);
        int end = out.h;
        for (const Use &use : m_uses[k]) {
            const int d = m_done[use.blob];
            if (use.role == Role::Upscaled)
                limit = (limit + node.factorH - 1) / node.factorH * node.factorH;
            if (d < m_blobs[use.blob].h)
                end = std::min(end, rowsAllowed(node, use.role, d));
        }
        const int done = m_done[node.output];
        return {done, std::min(end, done + limit)};
    }

    void produced(int blob, int end) {
        m_blobs[blob].most = std::max(m_blobs[blob].most, end - m_done[blob]);
        m_done[blob] = end;
        m_blobs[blob].hi = end;
        m_blobs[blob].cap = std::max(m_blobs[blob].cap, end - m_blobs[blob].lo);
    }

private:
    const Graph &m_graph;
    std::vector<int> m_done;
    std::vector<BlobRows> m_blobs;
    std::vector<std::vector<std::pair<int, Role>>> m_consumers;
    std::vector<std::vector<Use>> m_uses;
    struct Move {
        char *to;
        const char *from;
        size_t bytes;
    };
    std::vector<Move> m_moves;
    LayerProfile *m_profile = nullptr;
};

// The blobs' rows as rings, each mapped twice in a row: rows that wrap around the ring's end
// continue in the second mapping, so any run of up to a ring's rows is one dense tensor and
// nothing moves when old rows are dropped. Moving the rows kept after each band to a plain
// buffer's start copied as much as a third of what the layers write (bands of 4 rows, where a
// 3x3 convolution's input keeps 2) and took a tenth of a streamed run.
class MirroredRows {
public:
    static size_t ringBytes(const BlobRows &blob) {
        const size_t page = pageBytes();
        return (size_t(blob.cap) * blob.rowBytes + page - 1) / page * page;
    }

    // False when the system cannot map memory this way; the blobs then keep plain buffers.
    bool map(std::vector<BlobRows> &blobs) {
#if defined(__linux__)
        size_t total = 0;
        for (const BlobRows &blob : blobs)
            total += ringBytes(blob);
        m_fd = memfd_create("corvane-engine-rows", MFD_CLOEXEC);
        if (m_fd < 0 || ftruncate(m_fd, off_t(std::max<size_t>(total, 1))) != 0)
            return false;
        size_t offset = 0;
        for (BlobRows &blob : blobs) {
            const size_t bytes = ringBytes(blob);
            if (bytes == 0)
                continue;
            void *area = mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (area == MAP_FAILED)
                return false;
            m_areas.push_back({static_cast<char *>(area), 2 * bytes});
            for (char *half : {static_cast<char *>(area), static_cast<char *>(area) + bytes})
                if (mmap(half, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, off_t(offset)) ==
                    MAP_FAILED)
                    return false;
            blob.base = static_cast<char *>(area);
            blob.ring = bytes;
            offset += bytes;
        }
        return true;
#else
        (void)blobs;
        return false;
#endif
    }

    ~MirroredRows() {
#if defined(__linux__)
        for (const auto &[area, bytes] : m_areas)
            munmap(area, bytes);
        if (m_fd >= 0)
            close(m_fd);
#endif
    }

private:
    static size_t pageBytes() {
#if defined(__linux__)
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? size_t(page) : 4096;
#else
        return 4096;
#endif
    }

    int m_fd = -1;
    std::vector<std::pair<char *, size_t>> m_areas;
};

// Runs the schedule with input bands of bandRows; step(k, a, b) computes node k's rows [a, b)
// (k = -1: the input's), out(a, b) takes the result's.
template <typename Step, typename Out>
void walk(const Graph &graph, Schedule &schedule, int bandRows, bool move, Step step, Out out) {
    const int input = graph.inputBlob(), output = graph.outputBlob();
    const int height = schedule.blobs()[input].h;
    const int count = int(graph.nodes().size());
    while (!schedule.finished()) {
        schedule.release(move);
        const int a = schedule.done(input), b = std::min(height, a + bandRows);
        if (b > a) {
            step(-1, a, b);
            schedule.produced(input, b);
        }
        bool progressed = b > a;
        for (int k = 0; k < count; ++k) {
            const auto [from, to] = schedule.next(k, bandRows);
            if (to <= from)
                continue;
            step(k, from, to);
            schedule.produced(graph.nodes()[k].output, to);
            if (graph.nodes()[k].output == output)
                out(from, to);
            progressed = true;
        }
        if (!progressed)
            throw EngineError("streamed run is stuck");
    }
}

constexpr size_t kStreamScratch = size_t(32) << 20;
constexpr size_t kBandChannelBytes = 16384;

} // namespace

size_t Executor::streamBytes(int height, int width, int bandRows) const {
    const std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    Schedule schedule(*m_graph, shapes, *m_runtime);
    walk(
        *m_graph, schedule, bandRows, false, [](int, int, int) {}, [](int, int) {});
    size_t total = kStreamScratch;
    for (const BlobRows &blob : schedule.blobs())
        total += MirroredRows::ringBytes(blob);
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
    walk(
        graph, sizing, bandRows, false, [](int, int, int) {}, [](int, int) {});
    Schedule schedule(graph, shapes, runtime);
    schedule.setProfile(m_profile);
    for (size_t b = 0; b < shapes.size(); ++b) {
        schedule.blobs()[b].most = sizing.blobs()[b].most;
        schedule.blobs()[b].cap = sizing.blobs()[b].cap;
    }
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> arena;
    MirroredRows mirrored;
    const bool rings = m_rowRings && mirrored.map(schedule.blobs());
    size_t total = 0;
    if (rings) {
        for (const BlobRows &blob : schedule.blobs())
            total += blob.ring;
    } else {
        std::vector<size_t> offsets(shapes.size());
        for (size_t b = 0; b < shapes.size(); ++b) {
            offsets[b] = total;
            total += (size_t(schedule.blobs()[b].cap) * schedule.blobs()[b].rowBytes + 63) / 64 * 64;
        }
        arena.reset(static_cast<char *>(std::aligned_alloc(64, std::max<size_t>(total, 64))));
        if (!arena)
            throw EngineError("out of memory");
        for (size_t b = 0; b < shapes.size(); ++b) {
            schedule.blobs()[b].base = arena.get() + offsets[b];
            schedule.blobs()[b].ring = 0;
        }
    }
    if (m_verbose)
        std::fprintf(stderr, "engine: streaming %dx%d in bands of %d rows, %.0f MB of rows%s\n", width,
                     height, bandRows, total / 1048576.0, rings ? " in rings" : "");

    std::vector<char> scratch;
    auto scratchFor = [&](const memory::desc &md) {
        if (scratch.size() < md.get_size())
            scratch.resize(md.get_size());
        return memory(md, runtime.eng, scratch.data());
    };
    std::vector<float> planar;
    std::vector<char> converted, edged;
    struct Conv {
        dnnl::convolution_forward prim;
        memory::desc src, scratch;
        memory weights;
        bool convert = false;
    };
    std::map<std::tuple<int, int, int>, Conv> convs;
    double creation = 0; // seconds spent creating convolution kernels, for the profile
    const auto &nodes = graph.nodes();
    const Model &model = graph.model();
    auto &blobs = schedule.blobs();
    auto window = [&](int blob, int a, int b) {
        return memory(blobs[blob].md(b - a), runtime.eng, blobs[blob].row(a));
    };
    auto run = [&](dnnl::primitive prim, std::unordered_map<int, memory> args) {
        prim.execute(runtime.strm, args);
    };
    auto copy = [&](const memory &from, const memory &to) {
        dnnl::reorder(from, to).execute(runtime.strm, const_cast<memory &>(from), const_cast<memory &>(to));
    };

    auto step = [&](int k, int a, int b) {
        if (k < 0) {
            const BlobRows &in = blobs[graph.inputBlob()];
            planar.resize(size_t(3) * (b - a) * in.w);
            readRows(a, b, planar.data());
            memory from(onednn::tensorDesc({3, b - a, in.w}, dt::f32, tag::nchw), runtime.eng, planar.data());
            copy(from, window(graph.inputBlob(), a, b));
            return;
        }
        const Node &node = nodes[k];
        const int out = node.output;
        const memory dst = window(out, a, b);
        switch (node.kind) {
        case Node::Kind::Conv: {
            const Layer &layer = model.layers[node.layer];
            const int src = node.inputs[0];
            const auto [s, e] = rowsRead(node, Role::Window, blobs[src].h, a, b);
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
                const auto creating = std::chrono::steady_clock::now();
                const memory::desc srcMd = blobs[src].md(rowsIn);
                const memory::desc weightsMd({node.outChannels, node.inChannels, node.kernelH, node.kernelW},
                                             runtime.act, tag::any);
                const memory::desc biasMd =
                    layer.bias.empty() ? memory::desc() : memory::desc({node.outChannels}, dt::f32, tag::a);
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
                Conv conv{dnnl::convolution_forward(pd), pd.src_desc(), pd.scratchpad_desc(),
                          runtime.weightsFor(layer, node.layer, pd.weights_desc(),
                                             {node.outChannels, node.inChannels, node.kernelH, node.kernelW}),
                          convert};
                it = convs.emplace(key, std::move(conv)).first;
                creation +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - creating).count();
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
            if (conv.scratch.get_size() > 0)
                args[DNNL_ARG_SCRATCHPAD] = scratchFor(conv.scratch);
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
            if (pd.scratchpad_desc().get_size() > 0)
                args[DNNL_ARG_SCRATCHPAD] = scratchFor(pd.scratchpad_desc());
            run(dnnl::sum(pd), std::move(args));
            break;
        }
        case Node::Kind::Binary: {
            memory first = window(node.inputs[0], a, b), second = window(node.inputs[1], a, b);
            auto pd =
                onednn::binary(runtime.eng, node.binary, first.get_desc(), second.get_desc(), dst.get_desc());
            std::unordered_map<int, memory> args = {
                {DNNL_ARG_SRC_0, first}, {DNNL_ARG_SRC_1, second}, {DNNL_ARG_DST, dst}};
            if (pd.scratchpad_desc().get_size() > 0)
                args[DNNL_ARG_SCRATCHPAD] = scratchFor(pd.scratchpad_desc());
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
            if (pd.scratchpad_desc().get_size() > 0)
                args[DNNL_ARG_SCRATCHPAD] = scratchFor(pd.scratchpad_desc());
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
            if (pd.scratchpad_desc().get_size() > 0)
                args[DNNL_ARG_SCRATCHPAD] = scratchFor(pd.scratchpad_desc());
            run(dnnl::prelu_forward(pd), std::move(args));
            break;
        }
        case Node::Kind::Nearest: {
            const int f = node.factorH;
            const auto [s, e] = rowsRead(node, Role::Upscaled, blobs[node.inputs[0]].h, a, b);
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
            const auto [s, e] = rowsRead(node, Role::Upscaled, blobs[node.inputs[0]].h, a, b);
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
        runtime.strm.wait();
        const BlobRows &result = blobs[graph.outputBlob()];
        planar.resize(size_t(3) * (b - a) * result.w);
        memory to(onednn::tensorDesc({3, b - a, result.w}, dt::f32, tag::nchw), runtime.eng, planar.data());
        copy(window(graph.outputBlob(), a, b), to);
        runtime.strm.wait();
        writeRows(a, b, planar.data());
    };
    auto timed = [&](const std::string &kind, double flops, auto &&work) {
        if (!m_profile) {
            work();
            return;
        }
        const double creationBefore = creation;
        const auto started = std::chrono::steady_clock::now();
        work();
        runtime.strm.wait();
        // Creating a kernel is counted apart: it happens once per shape, not per band.
        const double created = creation - creationBefore;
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
        walk(graph, schedule, bandRows, true, profiledStep, profiledEmit);
        runtime.strm.wait();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string("oneDNN failed: ") + e.what());
    }
}

} // namespace corvane::engine
