// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/batchshard.h"
#include "bridge/modeltype.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <variant>

class Cancellation;
class QIODevice;
class QTextStream;

// The headless command: upscales files one after another exactly as the app's batch run does,
// for scripts, for large batches on one machine or many, and for checking the engine without a
// display.
class UpscaleCommand {
public:
    UpscaleCommand() = delete;

    struct Options {
        ModelType model = ModelType::anime;
        int scale = 4;
        std::optional<QString> outputFolder; // none: the default output folder
        // Files and folders, as given.
        QStringList paths;
        // --from: a file with more paths ("-": standard input), one a line or with -0 NUL-separated.
        std::optional<QString> list;
        bool nulSeparated = false;
        // Folders are walked into their subfolders.
        bool recursive = false;
        // Results get their plain name; a source whose result is already there, whole and of
        // the right size, is skipped.
        bool skipExisting = false;
        std::optional<BatchShard> shard;
        // One JSON object a line on standard output instead of the text lines.
        bool json = false;
        bool help = false;
        bool version = false;
    };

    // interrupted: the shells' code for a program ended by Ctrl+C; outputClosed: for one whose
    // standard output was closed by its reader (SIGPIPE).
    enum ExitCode { allSaved = 0, someFailed = 1, usageError = 2, interrupted = 130, outputClosed = 141 };

    // The arguments after the program name; a usage error comes back as its message.
    static std::variant<Options, QString> parse(const QStringList &arguments);
    static QString usage();
    static QString versionText();

    // Parses, runs and reports. Each input gets one line on out: "Saved to <result>", "Skipped
    // <source>: <why>", "Failed to upscale <source>: <why>" (or "Failed to read <folder>: <why>"),
    // or with --json one object (see docs/command-line.md); a summary ends the run on err ("12
    // saved, 0 failed, 3 skipped"), and with --json as a last object on out too. Progress goes to err: each
    // image's position and, once one image has been timed, the batch's time left; its percentage
    // as one line rewritten in place on a terminal (`terminal`), else a line every tenth. Paths
    // in text lines are printed with their control characters escaped (printablePath), so every
    // input takes exactly one line. Once `interrupt` is cancelled the image in progress is
    // stopped and its partial output removed, the rest is skipped, and the run ends with
    // `interrupted`. The list "-" is read from `standardInput` (none: the process's). Returns the
    // process's exit code.
    static QCoro::Task<int> run(QStringList arguments, QTextStream &out, QTextStream &err,
                                Cancellation *interrupt = nullptr, bool terminal = false,
                                QIODevice *standardInput = nullptr);

    // The text with every control character written as an escape (\n, \t, \x1b, \u0085),
    // and on systems whose paths cannot contain one as a separator, the backslash as \\, so
    // that the escapes cannot be mistaken for a name's own characters.
    static QString printablePath(const QString &text);
};
