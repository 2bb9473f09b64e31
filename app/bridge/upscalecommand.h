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

    // interrupted: the shells' code for a program ended by Ctrl+C.
    enum ExitCode { allSaved = 0, someFailed = 1, usageError = 2, interrupted = 130 };

    // The arguments after the program name; a usage error comes back as its message.
    static std::variant<Options, QString> parse(const QStringList &arguments);
    static QString usage();

    // Parses, runs and reports: one line per file on out ("Saved to ..." or the failure's
    // text), progress on err: each file's percentage as one line rewritten in place on a
    // terminal (`terminal`), else a line every tenth. Once `interrupt` is cancelled the file in
    // progress is stopped and its partial output removed, the rest is skipped, and the run
    // ends with `interrupted`. Returns the process's exit code.
    static QCoro::Task<int> run(QStringList arguments, QTextStream &out, QTextStream &err,
                                Cancellation *interrupt = nullptr, bool terminal = false);
};
