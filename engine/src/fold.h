// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A nearest 2x enlargement followed by a 3x3 convolution (stride 1, padding 1) is, for each of
// the four output phases (row and column parity), a 2x2 convolution on the small image whose
// weights are sums of the 3x3 ones: 4/9 of the work, and no enlarged input at all. Along one
// axis, output 2i reads enlarged pixels 2i-1, 2i, 2i+1, which are small pixels i-1, i, i: taps
// {w0, w1 + w2} at i-1 and i. Output 2i+1 reads small pixels i, i, i+1: taps {w0 + w1, w2} at i
// and i+1. The zero padding around the enlarged image is the zero padding around the small one,
// so the image's borders come out as the unfolded graph's.
//
// The four phases run as one convolution with 4 * outChannels outputs over the small image
// padded by one pixel on every side; phase (py, px) of small pixel (i, j) sits at (i + py, j + px)
// of its result, and the phases are interleaved into the enlarged image (plan/phaseconv.cpp).

#include "graph.h"

#include <vector>

namespace corvane::engine {

// Replaces every nearest 2x enlargement that only a 3x3 stride-1 convolution with padding 1
// reads (no merged operands, not the model's output) and that convolution by one PhaseConv node.
void foldEnlargements(const Model &model, int outputBlob, std::vector<Node> &nodes);

// The phases' weights [4 * outChannels][inChannels][2][2], phase-major (py * 2 + px), from the
// 3x3 weights [outChannels][inChannels][3][3].
std::vector<float> phaseWeights(const std::vector<float> &weights, int outChannels, int inChannels);

} // namespace corvane::engine
