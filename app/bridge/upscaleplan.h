// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/engineplatform.h"

#include <QSize>
#include <QString>

#include <variant>

// The scales an image can be upscaled by, the source's sides times 1 to 16.
inline constexpr int smallestScale = 1;
inline constexpr int largestScale = 16;

// How one image reaches its scale: which sizes the engine reads, what is resized in between and
// what the engine folder must hold meanwhile. Worked out before the first pass, so an image that
// cannot be done fails at once instead of after a pass of many minutes.
struct UpscalePlan {
    int passes = 1;             // 4x engine passes: 1 for scales up to 4, else 2
    QSize source;               // the upright source the first pass reads
    QSize stage;                // the first of two passes writes this (empty with one pass)
    QSize between;              // the stage resized before the second pass (empty: not resized)
    QSize engineOutput;         // what the last pass writes
    QSize target;               // the upright source times the scale
    qint64 engineFolderBytes{}; // worst case of the files above that live in the engine folder

    // The last pass writes the target size itself, so it writes the result directly.
    bool lastPassIsResult() const { return engineOutput == target; }
    bool reduced() const { return !between.isEmpty(); }
    // The size a pass reads (0-based).
    QSize passInput(int pass) const;
    // Where a pass's work begins in the engine's work for the image, and its share of it, both
    // fractions of the whole: the engine's time grows with the pixels it reads, so with the
    // full stage the second pass is 16 times the first (1/17 and 16/17).
    double passStart(int pass) const;
    double passShare(int pass) const;
};

// Kept free in the engine folder beyond the plan's own files: the engine's partial output and
// whatever else the system writes meanwhile.
inline constexpr qint64 engineFolderMargin = qint64(256) * 1024 * 1024;

// An upper bound for a PNG of this size: 4 bytes a pixel (RGBA, stored without compression)
// plus a sixteenth for row filters and deflate's block framing.
qint64 pngWorstCaseBytes(QSize size);

// The specified plan when the engine takes every input and the engine folder has room for it
// (freeBytes at least its files plus the margin); otherwise, for two passes, the plan whose
// second pass reads the first pass's output resized to scale / 4 of the source, which gives the
// same size for a fraction of the work; otherwise the message that says why it cannot be done.
std::variant<UpscalePlan, QString> chooseUpscalePlan(QSize upright, int scale, qint64 freeBytes,
                                                     const EnginePlatform &platform);
