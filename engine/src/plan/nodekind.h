// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Everything the engine does with one kind of node, in one place per kind: a NodeKind says
// what shape a node's result has, how far its inputs reach, which rows of them a band of its
// result reads, what steps it adds to a whole-image plan, how it computes a band of rows in a
// streamed run, and how the profile counts it. Each kind is in plan/<kind>.cpp; kindOf() is the
// one place that tells them apart.

#include "graph.h"
#include "stream/schedule.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace corvane::engine {

struct Layout;
class PlanBuilder;
struct Runtime;
class StreamContext;

// The shapes known while the graph works out every blob's, seen from one node.
class ShapeInputs {
public:
    ShapeInputs(const Layer &layer, const std::vector<Shape> &shapes, const std::vector<bool> &known)
        : m_layer(layer), m_shapes(shapes), m_known(known) {}
    const Layer &layer() const { return m_layer; }
    const Shape &operator[](int blob) const { return m_shapes[blob]; }
    // Throws EngineError naming the layer.
    [[noreturn]] void fail(const std::string &what) const;
    // Fails with `what` unless the blob is computed and has this shape.
    void expect(int blob, const Shape &shape, const std::string &what) const;
    // The first input's shape, which every input must have.
    Shape sameForAll(const Node &node) const;

private:
    const Layer &m_layer;
    const std::vector<Shape> &m_shapes;
    const std::vector<bool> &m_known;
};

class NodeKind {
public:
    virtual ~NodeKind() = default;

    // The graph. The result's shape from the inputs' (all computed): the first input's unless
    // the kind says otherwise.
    virtual Shape shape(const Node &node, const ShapeInputs &inputs) const;
    // How far an output pixel of the model sees into the node's inputs, in their pixels, when it
    // sees `reach` pixels of the node's result around it.
    virtual int inputReach(const Node &node, int reach) const;

    // Whole-image plans. Adds the node's steps; index is the node's place in the graph.
    virtual void plan(PlanBuilder &builder, int index, const Node &node) const = 0;
    // Working memory a plan needs for the node beyond the blobs (for the estimate).
    virtual size_t planExtraBytes(const Layout &layout, const Node &node) const;
    // Working memory the node's own kernel takes beyond its tensors for a result of this shape,
    // in plans and streamed runs alike (for the estimates).
    virtual size_t kernelBytes(const Runtime &runtime, const Node &node, const Shape &out) const;
    // A tensor of the node's own in the plan's working buffer, alive only while the node runs.
    virtual size_t planTemporaryBytes(const Layout &layout, const Node &node) const;
    // The layout of the node's result in a plan, given the activations' layout.
    virtual dnnl::memory::format_tag resultTag(const Runtime &runtime, const Node &node) const;
    // True when the node reads its inputs and merged operands, and writes its result, through
    // views whose pixels may hold more channels than the blob (channels-last slots of a joined
    // buffer, layout.h).
    virtual bool takesChannelSlices(const Runtime &, const Node &) const { return false; }
    // True when the node's own work is a copy: its reorders count as the layer's steps in the
    // profile, not as conversions.
    virtual bool isCopy() const { return false; }
    // True when, at the model's output, the kind's kernel writes floats straight away; other
    // kinds write the activations' type there and the result is converted after them.
    virtual bool writesFloatResult() const { return false; }

    // Streamed runs. Which rows of which blobs a band of the result reads: every input, the
    // same rows, unless the kind says otherwise.
    virtual std::vector<RowUse> uses(const Node &node) const;
    // The node computes its rows in whole steps of this many rows counted from its first row
    // (the last step may be short), and a row's bits may depend on what the other rows of its
    // step read.
    virtual int rowStep(const Runtime &runtime, const Node &node) const;
    // Before any row is read: throws FusionUnsupported when the streamed step cannot run the
    // operands merged into it (the graph is then rebuilt without merging them).
    virtual void checkStreamed(const Runtime &runtime, const Graph &graph, const std::vector<Shape> &shapes,
                               const Node &node) const;
    // Computes rows [a, b) of node k's result.
    virtual void stream(StreamContext &context, int k, const Node &node, int a, int b) const = 0;
    // Working memory the streamed step needs beyond the blobs' rows, once the schedule's dry
    // run has sized them (for the estimate).
    virtual size_t streamExtraBytes(const Node &node, const std::vector<BlobRows> &blobs) const;

    // The profile. The kind a node is counted under; enlarged: its result is larger than the
    // model's input (the enlarging tail), where a convolution costs many times more per input
    // pixel.
    virtual std::string label(const Node &node, bool enlarged) const = 0;
    // Floating-point operations for rows x cols pixels of the result (0 for kinds that only
    // move memory).
    virtual double flops(const Node &node, int rows, int cols) const;
};

const NodeKind &kindOf(const Node &node);

// The element type of a node's result, for activations of type act.
dnnl::memory::data_type resultType(const Graph &graph, const Node &node, dnnl::memory::data_type act);

// The kinds, each defined in its own file.
const NodeKind &convolutionKind();
const NodeKind &concatKind();
const NodeKind &sumKind();
const NodeKind &binaryKind();
const NodeKind &eltwiseKind();
const NodeKind &preluKind();
const NodeKind &nearestKind();
const NodeKind &pixelShuffleKind();
const NodeKind &phaseConvKind();

} // namespace corvane::engine
