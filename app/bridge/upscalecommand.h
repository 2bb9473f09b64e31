// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <variant>

class Cancellation;
class QTextStream;

// The headless command: upscales files one after another exactly as the app's batch run does,
// for scripts and for checking the engine without a display.
class UpscaleCommand {
public:
    UpscaleCommand() = delete;

    struct Options {
        ModelType model = ModelType::anime;
        int scale = 4;
        std::optional<QString> outputFolder; // none: the default output folder
        QStringList files;
        bool help = false;
    };

    // interrupted: the shells' code for a program ended by Ctrl+C; outputClosed: for one whose
    // standard output was closed by its reader (SIGPIPE).
    enum ExitCode { allSaved = 0, someFailed = 1, usageError = 2, interrupted = 130, outputClosed = 141 };

    // The arguments after the program name; a usage error comes back as its message.
    static std::variant<Options, QString> parse(const QStringList &arguments);
    static QString usage();

    // Parses, runs and reports: one line per file on out ("Saved to <result>" or "Failed to
    // upscale <source>: <why>"), progress on err: each file's percentage as one line rewritten
    // in place on a terminal (`terminal`), else a line every tenth. Paths are printed with
    // their control characters escaped (printablePath), so every file takes exactly one line.
    // Once `interrupt` is cancelled the file in progress is stopped and its partial output
    // removed, the rest is skipped, and the run ends with `interrupted`. Returns the process's
    // exit code.
    static QCoro::Task<int> run(QStringList arguments, QTextStream &out, QTextStream &err,
                                Cancellation *interrupt = nullptr, bool terminal = false);

    // The text with every control character written as an escape (\n, \t, \x1b, \u0085),
    // and on systems whose paths cannot contain one as a separator, the backslash as \\, so
    // that the escapes cannot be mistaken for a name's own characters.
    static QString printablePath(const QString &text);
};
