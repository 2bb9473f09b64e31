// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what this CPU can do with oneDNN: a large matrix multiplication in fp32 and bf16
// (the machine's practical peak) and single 3x3 convolutions in a few activation layouts.
// Usage: corvane-engine-peak [conv]
#include <oneapi/dnnl/dnnl.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace dnnl;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

// Times oneDNN primitives on the CPU and prints GFLOP/s: a known operation count divided by the
// best time measured. main() makes one engine and one stream and passes them to the two
// benchmarks, which allocate their own memory, zero the inputs and hand the execution to
// bestSeconds() as a callback. That callback waits on the stream before it returns, so the clock
// covers finished work, while building the primitives stays outside the timed part.
double bestSeconds(const std::function<void()> &run, int repeats) {
    run(); // warm-up: JIT, first touch
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

double matmulGflops(engine &eng, stream &s, dt type, int n) {
    // The result is fp32 for both types, so a bf16 run narrows the two inputs only.
    memory::desc a({n, n}, type, tag::ab), b({n, n}, type, tag::ab), c({n, n}, dt::f32, tag::ab);
    matmul::primitive_desc pd(matmul::desc(a, b, c), eng);
    memory ma(a, eng), mb(b, eng), mc(c, eng);
    std::memset(ma.get_data_handle(), 0, a.get_size());
    std::memset(mb.get_data_handle(), 0, b.get_size());
    matmul prim(pd);
    double sec = bestSeconds(
        [&] {
            prim.execute(s, {{DNNL_ARG_SRC, ma}, {DNNL_ARG_WEIGHTS, mb}, {DNNL_ARG_DST, mc}});
            s.wait();
        },
        3);
    // Each of the n * n results takes n multiplications and n additions: n = 2048 gives about
    // 17.2e9 operations, so 0.01 s would be about 1718 GFLOP/s.
    return 2.0 * n * n * double(n) / sec / 1e9;
}

double convGflops(engine &eng, stream &s, dt type, tag layout, int ic, int oc, int size, std::string &impl) {
    memory::desc src({1, ic, size, size}, type, layout), dst({1, oc, size, size}, type, layout);
    // tag::any lets oneDNN pick the weight layout, so the weight memory has to be made from
    // pd.weights_desc() and not from this description.
    memory::desc wei({oc, ic, 3, 3}, type, tag::any);
    convolution_forward::desc d(prop_kind::forward_inference, algorithm::convolution_direct, src, wei, dst,
                                {1, 1}, {1, 1}, {1, 1});
    convolution_forward::primitive_desc pd(d, eng);
    impl = pd.impl_info_str();
    memory ms(src, eng), mw(pd.weights_desc(), eng), md(dst, eng);
    std::memset(ms.get_data_handle(), 0, src.get_size());
    std::memset(mw.get_data_handle(), 0, pd.weights_desc().get_size());
    convolution_forward prim(pd);
    double sec = bestSeconds(
        [&] {
            prim.execute(s, {{DNNL_ARG_SRC, ms}, {DNNL_ARG_WEIGHTS, mw}, {DNNL_ARG_DST, md}});
            s.wait();
        },
        3);
    // Stride 1 and padding 1 keep the output at size x size, and each output value sums 9 * ic
    // products: 64->64 at 256 is about 4.83e9 operations.
    return 2.0 * size * size * double(ic) * oc * 9 / sec / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    engine eng(engine::kind::cpu, 0);
    stream s(eng);
    std::printf("matmul_fp32_gflops=%.0f\n", matmulGflops(eng, s, dt::f32, 2048));
    std::printf("matmul_bf16_gflops=%.0f\n", matmulGflops(eng, s, dt::bf16, 2048));
    if (argc > 1 && std::string(argv[1]) == "conv") {
        struct Case {
            int ic, oc, size;
        } cases[] = {{64, 64, 256}, {64, 32, 276}, {192, 64, 276}, {64, 64, 1104}};
        for (dt type : {dt::f32, dt::bf16})
            for (tag layout : {tag::nhwc, tag::nChw16c})
                for (Case c : cases) {
                    std::string impl;
                    double g = convGflops(eng, s, type, layout, c.ic, c.oc, c.size, impl);
                    std::printf("conv %s %s %d->%d %d: %.0f GFLOP/s (%s)\n",
                                type == dt::f32 ? "fp32" : "bf16", layout == tag::nhwc ? "nhwc" : "nChw16c",
                                c.ic, c.oc, c.size, g, impl.c_str());
                }
    }
    return 0;
}
