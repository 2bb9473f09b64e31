// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscaleplan.h"

#include <QCoreApplication>

#include <optional>

namespace {

constexpr int engineFactor = 4;

qint64 pixels(QSize size) {
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, past the end of a 32-bit int.
    return qint64(size.width()) * qint64(size.height());
}

// Sides stay far below int's range: sources are checked against the engine's side limit first.
QSize times(QSize size, int factor) {
    return QSize(size.width() * factor, size.height() * factor);
}

// Rounded up, so four times it is never smaller than the target.
QSize timesQuarter(QSize size, int scale) {
    // Adding 3 before dividing by 4 rounds up: a width of 101 at 6x gives 609 / 4 = 152, and 4 x
    // 152 = 608 covers the target's 606.
    return QSize(int((qint64(size.width()) * scale + 3) / 4), int((qint64(size.height()) * scale + 3) / 4));
}

bool engineTakes(QSize size, const EnginePlatform &platform) {
    return size.width() <= platform.maxInputSide && size.height() <= platform.maxInputSide &&
           pixels(size) <= platform.maxInputPixels;
}

QString sizeText(QSize size) {
    return QCoreApplication::translate("NativeBridge", "%1 x %2").arg(size.width()).arg(size.height());
}

// Meant for a size engineTakes has refused: the pixel limit is tested first, and when that one is
// kept, the side limit must be the one exceeded.
QString limitText(QSize size, const EnginePlatform &platform) {
    if (pixels(size) > platform.maxInputPixels) {
        return QCoreApplication::translate("NativeBridge", "the engine's limit of %1 megapixels")
            .arg(platform.maxInputPixels / 1000000);
    }
    return QCoreApplication::translate("NativeBridge", "the engine's limit of %1 pixels on a side")
        .arg(platform.maxInputSide);
}

QString bytesText(qint64 bytes) {
    if (bytes >= 1000000000) {
        return QCoreApplication::translate("NativeBridge", "%1 GB")
            .arg(QString::number(double(bytes) / 1e9, 'f', 1));
    }
    return QCoreApplication::translate("NativeBridge", "%1 MB")
        .arg(QString::number(double(bytes) / 1e6, 'f', 1));
}

// Fills in sizes and disk need without checking any limit, which is whyNot's part. Scales up to 4
// take one pass whose output is 4x regardless, so a width of 1000 at 3x comes out as 4000 for a
// target of 3000; `reduced` has no effect there.
UpscalePlan makePlan(QSize source, int scale, bool reduced) {
    UpscalePlan plan;
    plan.source = source;
    plan.target = times(source, scale);
    if (scale <= engineFactor) {
        plan.engineOutput = times(source, engineFactor);
    } else {
        plan.passes = 2;
        plan.stage = times(source, engineFactor);
        if (reduced) {
            // For a width of 1000 at 6x the stage is 4000, between is 1500 and the output 6000,
            // exactly the target; the full second pass would write 16000.
            plan.between = timesQuarter(source, scale);
            plan.engineOutput = times(plan.between, engineFactor);
        } else {
            plan.engineOutput = times(plan.stage, engineFactor);
        }
    }
    // Only the result goes to the temporary folder; every other file lives in the engine folder.
    for (const QSize file : {plan.stage, plan.between}) {
        // A size the plan leaves unset is a default QSize, which is empty, so it adds no bytes.
        if (!file.isEmpty()) {
            plan.engineFolderBytes += pngWorstCaseBytes(file);
        }
    }
    if (!plan.lastPassIsResult()) {
        plan.engineFolderBytes += pngWorstCaseBytes(plan.engineOutput);
    }
    return plan;
}

std::optional<QString> whyNot(const UpscalePlan &plan, QSize source, int scale, qint64 freeBytes,
                              const EnginePlatform &platform) {
    const QString what =
        QCoreApplication::translate("NativeBridge", "%1 at %2x").arg(sizeText(source)).arg(scale);
    // Only the second input is checked here; chooseUpscalePlan has already checked the source,
    // which the first pass reads.
    if (plan.passes == 2) {
        const QSize secondInput = plan.reduced() ? plan.between : plan.stage;
        if (!engineTakes(secondInput, platform)) {
            return QCoreApplication::translate("NativeBridge",
                                               "%1 needs an engine pass over %2, which is larger than %3")
                .arg(what, sizeText(secondInput), limitText(secondInput, platform));
        }
    }
    const qint64 needed = plan.engineFolderBytes + engineFolderMargin;
    if (needed > freeBytes) {
        // A negative freeBytes is shown as zero in the message.
        return QCoreApplication::translate("NativeBridge",
                                           "%1 needs %2 free in the engine folder; %3 is free")
            .arg(what, bytesText(needed), bytesText(std::max<qint64>(freeBytes, 0)));
    }
    return std::nullopt;
}

} // namespace

QSize UpscalePlan::passInput(int pass) const {
    if (pass <= 0) {
        return source;
    }
    return reduced() ? between : stage;
}

double UpscalePlan::passShare(int pass) const {
    double total = 0.0;
    for (int each = 0; each < passes; ++each) {
        total += double(pixels(passInput(each)));
    }
    if (total <= 0.0 || pass < 0 || pass >= passes) {
        return 0.0;
    }
    return double(pixels(passInput(pass))) / total;
}

double UpscalePlan::passStart(int pass) const {
    double start = 0.0;
    // Stops at the last pass, so an index past the end gives the sum of all shares, about 1.
    for (int each = 0; each < pass && each < passes; ++each) {
        start += passShare(each);
    }
    return start;
}

qint64 pngWorstCaseBytes(QSize size) {
    // 1000 x 1000 gives 4,000,000 + 250,000 = 4,250,000 bytes.
    const qint64 raw = pixels(size) * 4;
    return raw + raw / 16;
}

std::variant<UpscalePlan, QString> chooseUpscalePlan(QSize upright, int scale, qint64 freeBytes,
                                                     const EnginePlatform &platform) {
    if (upright.width() <= 0 || upright.height() <= 0 || scale <= 0) {
        return QCoreApplication::translate("NativeBridge", "%1 at %2x has nothing to upscale")
            .arg(sizeText(upright))
            .arg(scale);
    }
    if (!engineTakes(upright, platform)) {
        return QCoreApplication::translate("NativeBridge", "%1 is larger than %2")
            .arg(sizeText(upright), limitText(upright, platform));
    }
    const UpscalePlan specified = makePlan(upright, scale, false);
    const std::optional<QString> specifiedProblem = whyNot(specified, upright, scale, freeBytes, platform);
    if (!specifiedProblem) {
        return specified;
    }
    // Only a two-pass plan can differ here; when it does and fails as well, the message is about
    // the reduced plan, not the specified one.
    const UpscalePlan reduced = makePlan(upright, scale, true);
    // At 16x the reduced plan is the specified one: nothing smaller reaches the size.
    if (specified.passes == 1 || reduced.between == specified.stage) {
        return *specifiedProblem;
    }
    if (const std::optional<QString> problem = whyNot(reduced, upright, scale, freeBytes, platform)) {
        return *problem;
    }
    return reduced;
}
