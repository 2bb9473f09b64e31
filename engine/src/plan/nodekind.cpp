// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/nodekind.h"

#include "nodes.h"
#include "plan/layout.h"
#include "plan/runtime.h"

namespace corvane::engine {

// Declared [[noreturn]], so unsupported() must throw: returning from here would be undefined
// behaviour.
void ShapeInputs::fail(const std::string &what) const {
    unsupported(m_layer, what);
}

// The known flag is tested first, so the shape entry of a blob not yet computed is never compared.
// The blob number indexes both vectors unchecked.
void ShapeInputs::expect(int blob, const Shape &shape, const std::string &what) const {
    if (!m_known[blob] || !(m_shapes[blob] == shape))
        fail(what);
}

Shape ShapeInputs::sameForAll(const Node &node) const {
    const Shape &first = m_shapes[node.inputs[0]];
    // The first input is visited too: its shape matches itself, but this is where it gets rejected
    // if it is not computed yet. The node needs at least one input.
    for (int blob : node.inputs)
        expect(blob, first, "operands have different shapes");
    return first;
}

// Further inputs are not compared here; a kind whose operands must agree has to override this, for
// instance with sameForAll().
Shape NodeKind::shape(const Node &node, const ShapeInputs &inputs) const {
    return inputs[node.inputs[0]];
}

int NodeKind::inputReach(const Node &, int reach) const {
    return reach;
}

size_t NodeKind::planExtraBytes(const Layout &, const Node &) const {
    return 0;
}

size_t NodeKind::kernelBytes(const Runtime &, const Node &, const Shape &) const {
    return 0;
}

// With a step of one row, a band may begin and end at any row.
int NodeKind::rowStep(const Runtime &, const Node &) const {
    return 1;
}

size_t NodeKind::planTemporaryBytes(const Layout &, const Node &) const {
    return 0;
}

dnnl::memory::format_tag NodeKind::resultTag(const Runtime &runtime, const Node &) const {
    return runtime.actTag;
}

// A blob that is an input twice gets two entries.
std::vector<RowUse> NodeKind::uses(const Node &node) const {
    std::vector<RowUse> uses;
    for (int blob : node.inputs)
        uses.push_back({blob, {}});
    return uses;
}

void NodeKind::checkStreamed(const Runtime &, const Graph &, const std::vector<Shape> &, const Node &) const {
}

size_t NodeKind::streamExtraBytes(const Node &, const std::vector<BlobRows> &) const {
    return 0;
}

double NodeKind::flops(const Node &, int, int) const {
    return 0;
}

// Returns shared instances, so callers own nothing. Without a default label, compilers that check
// enum switches can report a kind added without a case.
const NodeKind &kindOf(const Node &node) {
    switch (node.kind) {
    case Node::Kind::Conv:
        return convolutionKind();
    case Node::Kind::Concat:
        return concatKind();
    case Node::Kind::Sum:
        return sumKind();
    case Node::Kind::Binary:
        return binaryKind();
    case Node::Kind::Linear:
    case Node::Kind::Clip:
    case Node::Kind::Relu:
        return eltwiseKind();
    case Node::Kind::PRelu:
        return preluKind();
    case Node::Kind::Nearest:
        return nearestKind();
    case Node::Kind::PixelShuffle:
        return pixelShuffleKind();
    case Node::Kind::PhaseConv:
        return phaseConvKind();
    }
    return convolutionKind(); // not reached: every kind is listed above
}

// Both conditions are needed for f32. With bf16 activations, a Nearest node at the model's output
// still gives bf16, as it keeps the default writesFloatResult(), while a PhaseConv node there
// gives f32; anywhere else both give bf16.
dnnl::memory::data_type resultType(const Graph &graph, const Node &node, dnnl::memory::data_type act) {
    return node.output == graph.outputBlob() && kindOf(node).writesFloatResult()
               ? dnnl::memory::data_type::f32
               : act;
}

} // namespace corvane::engine
