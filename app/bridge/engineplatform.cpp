// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/engineplatform.h"

#include "bridge/upscalecontrol.h"
#include "platform/processrunner.h"

#include <QCoreApplication>

#include <csignal>
#include <cstring>

// Holds the constants that installing and running the engine depend on, and turns a failed run's
// ProcessOutcome into one translated message. Both tables are compiled on every platform, while
// enginePlatform picks one at build time. A message is the table's prefix plus a cause:
// engineFailureMessage looks for a crash first, and only then does reportsLastLine decide how
// printed output is used. The tables are built on first call, and their references stay valid
// until the program exits.
const EnginePlatform &windowsEnginePlatform() {
    // Values fill the struct's fields by position, so a field added or moved in EnginePlatform
    // must be matched in both tables. The prefix is stored in English; QT_TRANSLATE_NOOP only
    // marks it for the translation tools.
    static const EnginePlatform table{
        QStringLiteral("windows/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan.exe"),
        {QStringLiteral("vcomp140.dll"), QStringLiteral("vcomp140d.dll")},
        QStringLiteral("windows_ncnn_engine"),
        // The reference engine states no limit of its own and holds the whole image in memory;
        // the same bound as our engine keeps its memory within reach of a desktop.
        qint64(1) << 28,
        1 << 20,
        QStringLiteral(QT_TRANSLATE_NOOP("NativeBridge", "Windows NCNN upscale failed: ")),
        false,
    };
    return table;
}

const EnginePlatform &linuxEnginePlatform() {
    static const EnginePlatform table{
        QStringLiteral("linux/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan"),
        {},
        QStringLiteral("linux_ncnn_engine"),
        // Our engine's decoders refuse more than 2^28 pixels or 2^20 on a side.
        qint64(1) << 28,
        1 << 20,
        QStringLiteral(QT_TRANSLATE_NOOP("NativeBridge", "Engine upscale failed: ")),
        true,
    };
    return table;
}

const EnginePlatform &enginePlatform() {
#ifdef Q_OS_WIN
    return windowsEnginePlatform();
#else
    return linuxEnginePlatform();
#endif
}

namespace {

QString lastLine(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // Trimming also drops a carriage return, and blank lines are passed over: "error: x\r\n\n"
        // gives "error: x".
        const QString trimmed = line->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return {};
}

#ifndef Q_OS_WIN
// Signals raised by a fault of the program itself, as opposed to a request to end it.
bool isFault(int signal) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

// The signal's English description whatever the locale, as in the rest of the message.
QString signalName(int signal) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    const char *name = ::sigdescr_np(signal);
#else
    const char *name = ::strsignal(signal);
#endif
    // Either call may return null for a number that names no signal.
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown signal");
}
#endif

} // namespace

QString engineFailedText(const EnginePlatform &platform, const QString &cause) {
    // Translated at each call, so the table may be built before a translator is installed.
    return QCoreApplication::translate("NativeBridge", platform.failurePrefix.toUtf8().constData()) + cause;
}

QString engineFailureMessage(const EnginePlatform &platform, const ProcessOutcome &outcome) {
    // Filtered before the cause is chosen, or a progress line could be taken for the engine's last
    // words.
    const QString standardError = EngineProgressReader::withoutProgressLines(outcome.standardError);
    QString cause;
    if (outcome.crashed) {
#ifdef Q_OS_WIN
        // The code arrives as a signed int; the cast makes -1073741819 print as c0000005.
        cause = QCoreApplication::translate("NativeBridge", "the engine crashed (exception 0x%1)")
                    .arg(uint(outcome.exitCode), 8, 16, QLatin1Char('0'));
#else
        // After a crash this field carries the signal number, not an exit code.
        const int signal = outcome.exitCode;
        cause = isFault(signal)
                    ? QCoreApplication::translate("NativeBridge", "the engine crashed (signal %1, %2)")
                          .arg(signal)
                          .arg(signalName(signal))
                    : QCoreApplication::translate("NativeBridge", "the engine was ended by signal %1 (%2)")
                          .arg(signal)
                          .arg(signalName(signal));
#endif
    } else if (!platform.reportsLastLine) {
        // The whole output is the cause here, so no exit code is added.
        return engineFailedText(platform, standardError + outcome.standardOutput);
    } else {
        QString line = lastLine(standardError);
        if (line.isEmpty()) {
            line = lastLine(outcome.standardOutput);
        }
        // The engine's text is filled in last, so a "%1" inside it is not taken for a place
        // marker.
        cause = line.isEmpty()
                    ? QCoreApplication::translate("NativeBridge", "the engine exited with code %1")
                          .arg(outcome.exitCode)
                    : QCoreApplication::translate("NativeBridge", "the engine exited with code %1: %2")
                          .arg(outcome.exitCode)
                          .arg(line);
    }
    return engineFailedText(platform, cause);
}
