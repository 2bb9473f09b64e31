// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalecommand.h"

#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"
#include "bridge/upscalebridge.h"
#include "bridge/upscalestep.h"

#include "platform/cancellation.h"
#include "platform/errors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// Runs the command line tool: the arguments become Options or an error message, the engine is
// prepared once, and the files then go one at a time through upscaleAndSave. The line for each
// finished or failed file goes to out, while progress and notes go to err, so out can be piped on
// its own. Each file gets its own UpscaleControl, which carries progress to a ProgressPrinter and
// takes the cancel from the shared interrupt object. A failed file is counted and the run goes on;
// an interrupt ends it.
QString absolute(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

std::optional<ModelType> modelNamed(const QString &name) {
    if (name == QLatin1String("digital-art")) {
        return ModelType::anime;
    }
    if (name == QLatin1String("photo")) {
        return ModelType::standard;
    }
    return std::nullopt;
}

// "--scale=2" -> "scale", "-x" -> "x"; empty for what is not an option.
QString optionName(const QString &argument) {
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
        return {};
    }
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // Without a '=' indexOf gives -1, and left(-1) returns the whole name.
    return name.left(name.indexOf(QLatin1Char('=')));
}

} // namespace

QString UpscaleCommand::printablePath(const QString &text) {
    QString printable;
    printable.reserve(text.size());
    // Walks UTF-16 units. The halves of a surrogate pair match none of the cases below and are
    // copied as they are, so characters outside the basic plane survive.
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        switch (code) {
        case u'\n':
            printable += QStringLiteral("\\n");
            continue;
        case u'\r':
            printable += QStringLiteral("\\r");
            continue;
        case u'\t':
            printable += QStringLiteral("\\t");
            continue;
#ifndef Q_OS_WIN
        case u'\\':
            printable += QStringLiteral("\\\\");
            continue;
#endif
        default:
            break;
        }
        // Two hex digits are enough here: escape (0x1b) becomes \x1b and delete becomes \x7f.
        // Delete is also in the control category, so this test has to come before the four-digit
        // branch.
        if (code < 0x20 || code == 0x7f) {
            printable += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        } else if (c.category() == QChar::Other_Control || code == 0x2028 || code == 0x2029) {
            // C1 controls and the Unicode line and paragraph separators
            printable += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        } else {
            printable += c;
        }
    }
    return printable;
}

QString UpscaleCommand::usage() {
    return QStringLiteral(
        "Usage: corvane-upscale [--model digital-art|photo] [--scale N] [--output FOLDER] FILE...\n"
        "\n"
        "Upscales each PNG, JPEG or WebP file in turn and saves the result as PNG.\n"
        "\n"
        "  --model NAME     digital-art (default) or photo\n"
        "  --scale N        1 to 16 (default 4)\n"
        "  --output FOLDER  where results go (default: Upscaled Images in the downloads folder)\n"
        "  --help           show this text\n"
        "\n"
        "Prints one line per file: where it was saved, or why it failed; control\n"
        "characters in paths are printed as escapes (\\n, \\t, \\x1b), a backslash as \\\\.\n"
        "Ctrl+C stops the file in progress and removes what it wrote so far; so does\n"
        "the end of the terminal session or of the reader of standard output.\n"
        "Exit code: 0 when every file was saved, 1 when any failed, 2 on a usage error,\n"
        "130 when interrupted, 141 when standard output was closed.\n");
}

std::variant<UpscaleCommand::Options, QString> UpscaleCommand::parse(const QStringList &arguments) {
    QCommandLineParser parser;
    // Options may follow the files; "--" ends them, and "-" alone is a file. A single dash
    // starts a whole name ("-h"), never a row of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringLiteral("model"), QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(QStringLiteral("scale"), QString(), QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("output"), QString(), QStringLiteral("FOLDER")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // The parser takes the first entry for the program name and skips it, so one is put in front.
    // parse() only reports failure, where process() would end the program itself.
    if (!parser.parse(QStringList{QStringLiteral("corvane-upscale")} + arguments)) {
        // The parser's own messages name the option without its dashes; ours quote the argument.
        const QStringList unknown = parser.unknownOptionNames();
        // What follows "--" is a file name even with a leading dash, so it must not be blamed as
        // an unknown option.
        const qsizetype end = arguments.indexOf(QStringLiteral("--"));
        for (const QString &argument : end < 0 ? arguments : arguments.first(end)) {
            const QString name = optionName(argument);
            if (!name.isEmpty() && unknown.contains(name)) {
                return QStringLiteral("unknown option %1").arg(argument);
            }
        }
        // Otherwise the last argument is an option that takes a value and has none.
        return QStringLiteral("--%1 needs a value").arg(optionName(arguments.value(arguments.size() - 1)));
    }

    Options options;
    // Checked in the order given, each occurrence on its own; the last one counts.
    QHash<QString, qsizetype> seen;
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String("h") || name == QLatin1String("help")) {
            options.help = true;
            continue;
        }
        // optionNames lists a repeated option once per occurrence, and the counter picks the value
        // that belongs to this one. "--scale 2 --scale 8" reads "2", then "8", and ends with 8;
        // "--scale 99 --scale 2" is refused at the 99.
        const QString value = parser.values(name).value(seen[name]++);
        if (name == QLatin1String("model")) {
            const std::optional<ModelType> model = modelNamed(value);
            if (!model) {
                return QStringLiteral("unknown model \"%1\" (digital-art or photo)").arg(value);
            }
            options.model = *model;
        } else if (name == QLatin1String("scale")) {
            bool ok = false;
            const int scale = value.toInt(&ok);
            // The ok flag catches empty text, fractions such as "2.5" and numbers too large for an
            // int; the bounds catch the rest.
            if (!ok || scale < 1 || scale > 16) {
                return QStringLiteral("scale must be a whole number from 1 to 16, not \"%1\"").arg(value);
            }
            options.scale = scale;
        } else {
            if (value.isEmpty()) {
                return QStringLiteral("--output needs a folder");
            }
            options.outputFolder = absolute(value);
        }
    }
    // Kept as typed; run makes each one absolute when its turn comes.
    options.files = parser.positionalArguments();
    // Help needs no files, but a bad value or unknown option beside it has already been returned
    // as an error.
    if (!options.help && options.files.isEmpty()) {
        return QStringLiteral("no files given");
    }
    return options;
}

namespace {

// One file's percentage on standard error, from its engine's report.
class ProgressPrinter {
public:
    ProgressPrinter(QTextStream &err, bool terminal) : m_err(err), m_terminal(terminal) {}

    void show(double fraction) {
        // The fraction is cut, not rounded: 0.999 shows as 99, so 100 appears only once the report
        // reaches 1.
        const int percent = std::clamp(int(fraction * 100.0), 0, 100);
        // A log gets a line every tenth; a terminal sees every step on one line.
        const int shown = m_terminal ? percent : percent / 10 * 10;
        // Only a rise is printed. In a log 0.37 gives 30, and 0.39 gives 30 again and is dropped;
        // a report that falls back is dropped too.
        if (shown <= m_shown) {
            return;
        }
        m_shown = shown;
        if (m_terminal) {
            // The carriage return goes back to the start of the line and the fixed width of three
            // makes each number cover the one before.
            m_err << '\r' << QStringLiteral("%1%").arg(shown, 3) << Qt::flush;
        } else {
            m_err << shown << '%' << Qt::endl;
        }
    }
    // Ends the line being rewritten before anything else is written.
    void finish() {
        // With no percentage shown yet there is no open line, and a newline would leave a blank
        // one.
        if (m_terminal && m_shown >= 0) {
            m_err << '\n' << Qt::flush;
        }
        m_shown = -1;
    }

private:
    QTextStream &m_err;
    bool m_terminal;
    // Below every real percentage, so that a first report of 0 is still printed.
    int m_shown = -1;
};

} // namespace

QCoro::Task<int> UpscaleCommand::run(QStringList arguments, QTextStream &out, QTextStream &err,
                                     Cancellation *interrupt, bool terminal) {
    const std::variant<Options, QString> parsed = parse(arguments);
    if (const QString *problem = std::get_if<QString>(&parsed)) {
        err << "corvane-upscale: " << *problem << "\n\n" << usage() << Qt::flush;
        co_return usageError;
    }
    const Options &options = std::get<Options>(parsed);
    if (options.help) {
        out << usage() << Qt::flush;
        co_return allSaved;
    }

    // The caller's object may be destroyed while this coroutine is suspended. The pointer then
    // turns null, and the run carries on as if no interrupt had been given.
    const QPointer<Cancellation> interruption(interrupt);
    const auto interrupted = [&interruption] {
        return interruption && interruption->isCancelled();
    };
    err << "Preparing the " << modelLabel(options.model) << " engine..." << Qt::endl;
    try {
        // Prepared once, ahead of the loop, so an engine that cannot start ends the run with one
        // message instead of failing file by file.
        co_await NativeBridge::prepareModel(options.model);
    } catch (const std::exception &error) {
        err << "Engine failed: " << errorText(error) << Qt::endl;
        co_return someFailed;
    }
    // prepareModel is not given the interrupt, so a cancel during the preparation is noticed only
    // here.
    if (interrupted()) {
        err << "Interrupted before the first file" << Qt::endl;
        // Qualified because the lambda above hides the enumerator of the same name.
        co_return UpscaleCommand::interrupted;
    }

    const auto engine = std::make_shared<NativeUpscaleBridge>();
    const UpscaleChoices chosen{options.model, options.scale, options.outputFolder};
    // upscaleAndSave asks for its choices through a function; here they are fixed for the whole
    // run, so each call returns the same copy.
    const std::function<UpscaleChoices()> choices = [chosen] {
        return chosen;
    };
    int failed = 0;
    const auto total = options.files.size();
    for (qsizetype index = 0; index < total; ++index) {
        const QString source = absolute(options.files.at(index));
        const QString shown = printablePath(source);
        err << "[" << index + 1 << "/" << total << "] " << options.scale << "x " << shown << Qt::endl;
        // Made anew for each file, so no progress or cancelled state carries over to the next.
        const auto control = std::make_shared<UpscaleControl>();
        ProgressPrinter progress(err, terminal);
        QObject::connect(control.get(), &UpscaleControl::progressChanged, control.get(),
                         [&progress](double fraction) { progress.show(fraction); });
        if (interruption) {
            // With the control as context object the connection ends when the control is
            // destroyed. The lambda holds a raw pointer because a shared one would keep the
            // control alive for as long as the connection exists.
            QObject::connect(interruption.data(), &Cancellation::cancelled, control.get(),
                             [control = control.get()] { control->cancel(); });
        }
        try {
            const UpscaledImage image = co_await upscaleAndSave(engine, source, choices, {}, control);
            // Comes before any other output, as both streams may share one terminal and the text
            // would otherwise land on the percentage line.
            progress.finish();
            out << printablePath(image.savedText) << Qt::endl;
            // The app keeps the result for its preview; here nothing will look at it again.
            TemporaryFiles::remove(image.resultPath);
        } catch (const Stopped &) {
            // A stop ends the whole run and is not counted as a failure, unlike the errors handled
            // below.
            progress.finish();
            err << "Interrupted: " << shown << " was not saved; its partial output was removed" << Qt::endl;
            co_return UpscaleCommand::interrupted;
        } catch (const std::exception &error) {
            progress.finish();
            // Goes to out rather than err, so that a script reading standard output finds failed
            // files there as well.
            out << "Failed to upscale " << shown << ": " << printablePath(errorText(error)) << Qt::endl;
            ++failed;
        }
        // Catches an interrupt that came too late to stop this file, whose result is already
        // reported. It applies after the last file too: the exit code is then 130 even if all were
        // saved.
        if (interrupted()) {
            err << "Interrupted after " << index + 1 << " of " << total << " files" << Qt::endl;
            co_return UpscaleCommand::interrupted;
        }
    }
    // Reached only when the loop has gone through all files, so those that did not fail were
    // saved.
    err << (total - failed) << " saved, " << failed << " failed" << Qt::endl;
    co_return failed == 0 ? allSaved : someFailed;
}
