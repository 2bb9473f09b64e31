// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream/streamcontext.h"

#include "int8/quantization.h"
#include "plan/dnnl.h"
#include "plan/runtime.h"

namespace corvane::engine {

using dnnl::memory;

// Gives the steps of a streamed run access to the blobs' rows and to oneDNN. Steps take windows on
// the rows and submit work through run() and copy() to the runtime's one stream, while readInput()
// and writeOutput() convert between the blobs and planar floats at both ends, sharing m_planar.
// The runtime, graph and blobs are held by reference and must outlive the context.
StreamContext::StreamContext(Runtime &runtime, const Graph &graph, std::vector<BlobRows> &blobs)
    : m_runtime(runtime), m_graph(graph), m_blobs(blobs) {}

// A view, not a copy: the rows must be held, and it goes stale once release() moves them.
memory StreamContext::window(int blob, int a, int b) const {
    return memory(m_blobs[blob].md(b - a), m_runtime.eng, m_blobs[blob].row(a));
}

int StreamContext::rowPhase(int node) {
    if (m_phases.empty())
        m_phases = rowPhases(m_graph, m_runtime);
    return m_phases[node];
}

void StreamContext::run(const dnnl::primitive &primitive, const Args &args) {
    primitive.execute(m_runtime.strm, args);
}

void StreamContext::copy(const memory &from, const memory &to) {
    dnnl::reorder(from, to).execute(m_runtime.strm, const_cast<memory &>(from), const_cast<memory &>(to));
}

void StreamContext::addScratch(Args &args, const memory::desc &md) {
    if (md.get_size() == 0)
        return;
    // Only grows. Growing may move the buffer, so memories made over it earlier must not be used
    // afterwards.
    if (m_scratch.size() < md.get_size())
        m_scratch.resize(md.get_size());
    args[DNNL_ARG_SCRATCHPAD] = memory(md, m_runtime.eng, m_scratch.data());
}

void StreamContext::readInput(const Executor::RowReader &readRows, int a, int b) {
    const BlobRows &in = m_blobs[m_graph.inputBlob()];
    m_planar.resize(size_t(3) * (b - a) * in.w);
    readRows(a, b, m_planar.data());
    memory from(onednn::tensorDesc({3, b - a, in.w}, memory::data_type::f32, memory::format_tag::nchw),
                m_runtime.eng, m_planar.data());
    memory to = window(m_graph.inputBlob(), a, b);
    // Integer inputs need the blob's quantization scales, which a plain reorder would not apply.
    if (isInt8Type(in.type))
        onednn::scaledReorder(from, to, m_runtime.quantization->scales(m_graph.inputBlob()))
            .execute(m_runtime.strm, from, to);
    else
        copy(from, to);
}

void StreamContext::writeOutput(const Executor::RowWriter &writeRows, int a, int b) {
    m_runtime.strm.wait();
    const BlobRows &result = m_blobs[m_graph.outputBlob()];
    m_planar.resize(size_t(3) * (b - a) * result.w);
    memory to(onednn::tensorDesc({3, b - a, result.w}, memory::data_type::f32, memory::format_tag::nchw),
              m_runtime.eng, m_planar.data());
    copy(window(m_graph.outputBlob(), a, b), to);
    // execute() may return before the copy is done, and writeRows reads m_planar directly.
    m_runtime.strm.wait();
    writeRows(a, b, m_planar.data());
}

} // namespace corvane::engine
