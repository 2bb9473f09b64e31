// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numbers that ncnn's .param files use for a layer's operation, activation or padding, named
// so that the graph reads as what the model asks for.

namespace corvane::engine {

// BinaryOp, param 0. With param 1 set, the second operand is the scalar in param 2.
enum class BinaryOperation {
    Add = 0,
    Sub = 1,
    Mul = 2,
    Div = 3,
    Max = 4,
    Min = 5,
    Pow = 6,
    ReverseSub = 7, // second - first
    ReverseDiv = 8, // second / first
};

// Eltwise, param 0 (Sum when missing); param 1 holds Sum's coefficients.
enum class EltwiseOperation {
    Product = 0,
    Sum = 1,
    Max = 2,
};

// Convolution, param 9; param 10 holds the activation's parameters.
enum class ConvolutionActivation {
    None = 0,
    Relu = 1,
    LeakyRelu = 2,
    Clip = 3,
};

// Interp, param 0.
enum class ResizeType {
    Nearest = 1,
};

// Padding values that ask for "same" output size, the odd pixel after or before.
constexpr int kPadSameUpper = -233;
constexpr int kPadSameLower = -234;

} // namespace corvane::engine
