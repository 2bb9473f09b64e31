// SPDX-License-Identifier: GPL-3.0-or-later
// Concatenations along channels.
#include "int8/quantization.h"
#include "nodes.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

namespace corvane::engine {

namespace {

class Concat final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        Shape out = inputs[node.inputs[0]];
        int64_t channels = 0;
        for (int blob : node.inputs) {
            if (inputs[blob].h != out.h || inputs[blob].w != out.w)
                inputs.fail("inputs have different sizes");
            channels += inputs[blob].c;
        }
        if (channels > kMaxChannels)
            inputs.fail("too many channels");
        out.c = int(channels);
        return out;
    }

    void plan(PlanBuilder &builder, int index, const Node &node) const override;
    // Joins in slots copy through any view; the others are never handed a slot.
    bool takesChannelSlices(const Runtime &, const Node &) const override { return true; }
    void stream(StreamContext &context, int k, const Node &node, int a, int b) const override;
    std::string label(const Node &, bool) const override { return "concat"; }
};

// Channels-last: each pixel's channels are the inputs' channels one after another. One
// parallel loop for all inputs: each one ends in the threads waiting for each other.
void joinPixels(char *target, size_t stride, const std::vector<std::pair<const char *, size_t>> &parts,
                int64_t pixels) {
#pragma omp parallel for
    for (int64_t p = 0; p < pixels; ++p) {
        char *pixel = target + size_t(p) * stride;
        for (const auto &[source, bytes] : parts) {
            std::memcpy(pixel, source + size_t(p) * bytes, bytes);
            pixel += bytes;
        }
    }
}

bool denseChannelsLast(const dnnl::memory::desc &md, const Shape &shape) {
    return md == onednn::tensorDesc(shape, md.data_type(), dnnl::memory::format_tag::nhwc);
}

void Concat::plan(PlanBuilder &builder, int index, const Node &node) const {
    const Layout &layout = builder.layout();
    const Runtime &runtime = builder.runtime();
    // The layout put every input straight into its slot: nothing left to do.
    if (layout.concatInPlace[index])
        return;
    const Bound dst = builder.blobRef(node.output);
    const Shape &outShape = layout.shapes[node.output];
    const Place outPlace = layout.places[node.output];
    if (layout.joinedInSlots[index]) {
        // Copy only the inputs that were not written into their slot, once: a slot holds the
        // same blob for every concatenation sharing the buffer.
        size_t offset = outPlace.offset;
        for (int blob : node.inputs) {
            const Place slot{outPlace.storage, offset};
            if (!(layout.places[blob] == slot) && builder.claimSlot(slot)) {
                const Bound src = builder.blobRef(blob);
                const Bound to = builder.view(
                    layout.slotDesc(slot.storage, layout.shapes[blob], layout.mds[node.output].data_type()),
                    slot.storage, slot.offset);
                builder.addCopy(src, to);
            }
            offset += layout.slotBytes(outShape, layout.shapes[blob].c);
        }
        return;
    }
    // Dense channels-last blobs of one type join by plain copies, as streamed runs do: oneDNN's
    // concatenation moves them more slowly.
    const dnnl::memory::data_type type = layout.mds[node.output].data_type();
    if (denseChannelsLast(layout.mds[node.output], outShape) &&
        std::all_of(node.inputs.begin(), node.inputs.end(), [&](int blob) {
            return layout.mds[blob].data_type() == type &&
                   denseChannelsLast(layout.mds[blob], layout.shapes[blob]);
        })) {
        std::vector<dnnl::memory> sources;
        std::vector<size_t> widths;
        const size_t element = dnnl::memory::data_type_size(type);
        for (int blob : node.inputs) {
            const Bound src = builder.blobRef(blob);
            sources.push_back(src.mem);
            widths.push_back(size_t(layout.shapes[blob].c) * element);
            builder.touch(src.storage, builder.lastStep() + 1);
        }
        const int64_t pixels = int64_t(outShape.h) * outShape.w;
        const size_t stride = size_t(outShape.c) * element;
        auto join = [sources, widths, to = dst.mem, stride, pixels] {
            std::vector<std::pair<const char *, size_t>> parts;
            for (size_t i = 0; i < sources.size(); ++i)
                parts.push_back({static_cast<const char *>(sources[i].get_data_handle()), widths[i]});
            joinPixels(static_cast<char *>(to.get_data_handle()), stride, parts, pixels);
        };
        builder.addHostStep(join, "concat", {dst.storage});
        return;
    }
    std::vector<dnnl::memory::desc> srcMds;
    PlanBuilder::Args args;
    std::vector<int> storages;
    for (size_t i = 0; i < node.inputs.size(); ++i) {
        const Bound src =
            builder.ensure(node.inputs[i], builder.inLayoutOf(node.output, layout.shapes[node.inputs[i]]));
        srcMds.push_back(src.mem.get_desc());
        args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
        storages.push_back(src.storage);
    }
    dnnl::concat::primitive_desc pd = onednn::concat(runtime.eng, layout.mds[node.output], srcMds);
    args[DNNL_ARG_DST] = dst.mem;
    builder.addScratch(args, pd.scratchpad_desc());
    builder.addStep(dnnl::concat(pd), std::move(args), {dst.storage});
    for (int storage : storages)
        builder.touch(storage, builder.lastStep());
}

// With int8, inputs stored in another type than the joined blob (residual sums in fp32) are
// converted first, by a conversion made once per input and band height.
struct ConcatState {
    std::map<std::tuple<int, int, size_t>, dnnl::reorder> conversions; // by node, rows, input
    std::vector<std::vector<char>> rows;
};

const char *convertedRows(StreamContext &context, int k, const Node &node, size_t input, int a, int b) {
    ConcatState &state = context.state<ConcatState>(concatKind());
    Runtime &runtime = context.runtime();
    const BlobRows &from = context.blob(node.inputs[input]);
    const dnnl::memory::desc md = onednn::tensorDesc({from.c, b - a, from.w}, context.blob(node.output).type,
                                                     dnnl::memory::format_tag::nhwc);
    if (state.rows.size() <= input)
        state.rows.resize(input + 1);
    state.rows[input].resize(md.get_size());
    auto it = state.conversions.find({k, b - a, input});
    if (it == state.conversions.end())
        it = context.make([&] {
            const auto scales = runtime.quantization->conversionScales(node.inputs[input], from.type);
            return state.conversions
                .emplace(std::make_tuple(k, b - a, input),
                         onednn::scaledReorder(dnnl::memory(from.md(b - a), runtime.eng, DNNL_MEMORY_NONE),
                                               dnnl::memory(md, runtime.eng, DNNL_MEMORY_NONE), scales))
                .first;
        });
    context.run(it->second, {{DNNL_ARG_FROM, context.window(node.inputs[input], a, b)},
                             {DNNL_ARG_TO, dnnl::memory(md, runtime.eng, state.rows[input].data())}});
    runtime.strm.wait();
    return state.rows[input].data();
}

void Concat::stream(StreamContext &context, int k, const Node &node, int a, int b) const {
    // A plain copy: oneDNN's concatenation spends more time per call than the copy takes on a
    // few rows.
    const BlobRows &to = context.blob(node.output);
    const size_t element = dnnl::memory::data_type_size(to.type);
    const int64_t pixels = int64_t(b - a) * to.w;
    std::vector<std::pair<const char *, size_t>> parts;
    for (size_t i = 0; i < node.inputs.size(); ++i) {
        const BlobRows &from = context.blob(node.inputs[i]);
        parts.push_back({from.type == to.type ? from.row(a) : convertedRows(context, k, node, i, a, b),
                         size_t(from.c) * element});
    }
    joinPixels(to.row(a), size_t(to.c) * element, parts, pixels);
}

} // namespace

const NodeKind &concatKind() {
    static const Concat kind;
    return kind;
}

} // namespace corvane::engine
