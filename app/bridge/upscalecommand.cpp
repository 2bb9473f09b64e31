// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalecommand.h"

#include "bridge/batchestimate.h"
#include "bridge/batchinputs.h"
#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"
#include "bridge/upscalebridge.h"
#include "bridge/upscaleplan.h"
#include "bridge/upscalestep.h"

#include "imaging/imagecodec.h"
#include "imaging/imagesignature.h"
#include "imaging/pngchunks.h"
#include "imaging/pngstream.h"
#include "platform/background.h"
#include "platform/cancellation.h"
#include "platform/errors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// A relative path is resolved against the current working directory. The file itself need not
// exist, which an output folder may not yet do.
QString absolute(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Maps the names the user types to the engine's enum, compared exactly and with case. Anything
// else gives nullopt, which parse turns into a message listing both names, so a new model needs a
// branch here and a word in that message and in usage().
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
    // A lone dash counts as a file argument, not as an option without a name.
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
        return {};
    }
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // Without an equals sign indexOf gives -1, and left(-1) returns the whole name, so "--scale"
    // and "--scale=2" both end as "scale".
    return name.left(name.indexOf(QLatin1Char('=')));
}

// --- The plan: every input, what is to be done with it and where its result goes ------------

struct Planned {
    // An entry starts as Work and can only move from there to one of the other two: sniff and
    // markCollisions both pass over entries that are no longer Work, so the first verdict stands.
    enum Kind { Work, NotAnImage, Problem };

    BatchInput input;
    Kind kind = Work;
    // Filled only when kind is Problem. It becomes the error text of the input's record.
    QString problem;
    QString resultFolder;
    // With --skip-existing: the exact path of its result, and whether a file was there when
    // the run began (to be checked when its turn comes).
    std::optional<QString> resultPath;
    bool resultFound = false;
    bool sniffed = false; // its first bytes were read already
};

// What makePlan hands to run. The two counts differ when a shard was asked for: inputs holds this
// machine's share, while all is kept only for the line that reports how large that share is.
struct Plan {
    QList<Planned> inputs; // this shard's, in order
    qsizetype all = 0;     // every shard's
};

// With --skip-existing every source needs a name of its own: the whole name up to its last
// dot, so that the frames of a sequence ("shot.0001.png") do not share one.
QString plainBase(const QString &path) {
    return NativeBridge::safeFileName(QFileInfo(path).completeBaseName());
}

// A file in a folder is taken only when it is an image by its content.
void sniff(Planned &planned) {
    // Paths the user named directly are not looked into here. They stay Work, so a wrong one is
    // reported as a failure by the upscale instead of being skipped quietly. The sniffed flag
    // keeps a file that markCollisions already read from being read again by makePlan.
    if (planned.sniffed || planned.kind != Planned::Work || !planned.input.fromFolder) {
        return;
    }
    planned.sniffed = true;
    try {
        if (!ImageSignature::fileMatches(planned.input.path)) {
            planned.kind = Planned::NotAnImage;
        }
    } catch (const AppError &error) {
        // A file that cannot be read is a failure of its own, not a file that is no image, so it
        // counts towards the exit code.
        planned.kind = Planned::Problem;
        planned.problem = error.text();
    }
}

// Two sources whose plain names meet (a.jpg and a.png; the same relative path in two folders)
// would take each other's result for their own: both fail, naming the other, on every machine
// alike, whatever its shard. Only the few inputs that share a name are read for this.
void markCollisions(QList<Planned> &planned) {
    // Keyed by result path, with positions in input order. The order in which the hash yields its
    // groups does not matter, as each entry belongs to one group at most.
    QHash<QString, QList<qsizetype>> byResult;
    for (qsizetype i = 0; i < planned.size(); ++i) {
        if (planned[i].kind == Planned::Work && planned[i].resultPath) {
#ifdef Q_OS_WIN
            // Windows file names ignore case, so A.png and a.png would be the same result there.
            // Elsewhere they are two files and keep separate keys.
            byResult[planned[i].resultPath->toCaseFolded()] << i;
#else
            byResult[*planned[i].resultPath] << i;
#endif
        }
    }
    for (const QList<qsizetype> &sharing : std::as_const(byResult)) {
        if (sharing.size() < 2) {
            continue;
        }
        QStringList sources;
        for (const qsizetype i : sharing) {
            // Sniffing comes before counting, so a file that is no image cannot cause a collision:
            // with a real a.jpg and an a.png that holds text, one source is left and a.jpg stays
            // Work.
            sniff(planned[i]);
            // The same file twice is no collision: its second turn finds it done.
            if (planned[i].kind == Planned::Work && !sources.contains(planned[i].input.path)) {
                sources << planned[i].input.path;
            }
        }
        if (sources.size() < 2) {
            continue;
        }
        // Walks the positions again, not the distinct sources, so a path given twice fails at both
        // of its places when it collides with a different file.
        for (const qsizetype i : sharing) {
            Planned &member = planned[i];
            if (member.kind != Planned::Work) {
                continue;
            }
            // With the sources a.jpg, a.png and a.webp, a.jpg is told of a.png and the other two
            // are told of a.jpg. Two distinct sources are certain here, so index 1 exists.
            const QString other = sources.at(sources.first() == member.input.path ? 1 : 0);
            member.kind = Planned::Problem;
            member.problem = QStringLiteral("%1 would be saved as %2 too; rename one of them")
                                 .arg(other, *member.resultPath);
        }
    }
}

// Blocking: walks the folders, reads the list and looks at the files.
Plan makePlan(const UpscaleCommand::Options &options, const QString &outputFolder, QIODevice &standardInput,
              const std::atomic_bool *cancelled) {
    BatchSource source;
    source.paths = options.paths;
    source.list = options.list;
    source.nulSeparated = options.nulSeparated;
    source.recursive = options.recursive;
    source.resultsFolder = outputFolder;
    QList<Planned> planned;
    // The flag also goes into the collecting, since walking large folders can take longer than
    // anything else in the planning.
    for (BatchInput &input : BatchInputs::collect(source, standardInput, cancelled)) {
        Planned entry;
        entry.input = std::move(input);
        entry.resultFolder =
            entry.input.subfolder.isEmpty()
                ? outputFolder
                : NativeBridge::joinPath(outputFolder, QDir::toNativeSeparators(entry.input.subfolder));
        if (entry.input.problem) {
            entry.kind = Planned::Problem;
            entry.problem = *entry.input.problem;
        } else if (options.skipExisting) {
            // Without --skip-existing resultPath stays empty, which is what later tells the save
            // to pick a name the way the app does. A set path therefore means that the name is
            // fixed before any work starts.
            entry.resultPath = NativeBridge::joinPath(
                entry.resultFolder,
                NativeBridge::savedFileName(plainBase(entry.input.path), options.model, options.scale));
        }
        planned << entry;
    }
    if (options.skipExisting) {
        // Must run over all the inputs, before the shard filter below. Otherwise two colliding
        // sources that fall to different machines would each look fine on their own, and both
        // would write the same result.
        markCollisions(planned);
    }
    Plan plan;
    plan.all = planned.size();
    for (Planned &entry : planned) {
        // An interrupted planning returns what it has so far. The caller checks for the
        // interruption before it uses the plan, so the shortened list is never taken for the whole
        // batch.
        if (cancelled && cancelled->load()) {
            break;
        }
        if (options.shard && !options.shard->takes(entry.input.key)) {
            continue;
        }
        // Done after the shard filter, so a machine opens only the files of its own share, apart
        // from those that share a result name.
        sniff(entry);
        if (entry.kind == Planned::Work && entry.resultPath) {
            const QFileInfo result(*entry.resultPath);
            // exists() follows links and is false for a link whose target is gone, so links are
            // asked about separately. Being found only marks the path for a closer look: run still
            // checks the file before it skips the source.
            entry.resultFound = result.exists() || result.isSymLink();
        }
        plan.inputs << entry;
    }
    return plan;
}

// The size a whole PNG's header gives; invalid for anything else. Blocking; reads every byte.
QSize wholePngSize(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    try {
        // Checks the file to its end and not just its header, so a result cut short by an
        // interrupted run does not pass for a finished one.
        return PngChunks::checkWhole(file, path);
    } catch (const AppError &) {
        // An invalid size never equals the valid size the caller expects, so a damaged file leads
        // to a new upscale and not to an error.
        return {};
    }
}

// The size a finished result must have: 800x600 at scale 4 gives 3200x2400. The products are made
// in 64 bits because a width of 150000000 at scale 16 is 2400000000, more than an int holds. Such
// a size, like an invalid one, gives an invalid QSize.
QSize scaled(QSize size, int scale) {
    const qint64 width = qint64(size.width()) * scale;
    const qint64 height = qint64(size.height()) * scale;
    return size.isValid() && width <= INT_MAX && height <= INT_MAX ? QSize(int(width), int(height)) : QSize();
}

// --- Reporting ---------------------------------------------------------------------------------

struct Record {
    // The order is tied to the statuses array in Reporter::json, which is indexed by these values.
    // Change both together.
    enum Status { Saved, Failed, Skipped };

    QString source;
    // Failed is the starting value, so the paths that end in an error set only the error text, and
    // a record nobody completed cannot be reported as saved.
    Status status = Failed;
    std::optional<QString> result;
    std::optional<QString> error;
    std::optional<QString> skipped; // why: "resultExists" or "notAnImage"
    bool unreadableFolder = false;
    double seconds = 0.0;
    // Minus one stands for unknown and becomes null in the JSON, so an empty file's 0 can still be
    // told from it. The sizes below use an invalid QSize for the same purpose.
    qint64 sourceBytes = -1;
    QSize sourceSize;
    qint64 resultBytes = -1;
    QSize resultSize;
};

// The file's size in bytes and its picture's upright size, as far as they can be known.
void describeSource(Record &record) {
    const QFileInfo info(record.source);
    // For a folder or a missing file both fields keep their unknown values, so it may be called
    // for inputs that already failed.
    if (info.isFile()) {
        record.sourceBytes = info.size();
        record.sourceSize = ImageCodec::uprightHeaderSize(record.source);
    }
}

// Does nothing unless record.result is set, so set that first. A header that cannot be read leaves
// the size unknown without spoiling the record: the image has been saved all the same.
void describeResult(Record &record) {
    if (!record.result) {
        return;
    }
    record.resultBytes = QFileInfo(*record.result).size();
    try {
        if (const std::optional<PngHeader> header = readPngHeader(*record.result)) {
            record.resultSize = header->size;
        }
    } catch (const AppError &) {
    }
}

// Counts and prints the outcome of each input on standard output, either as one line of text or as
// one JSON object. report is called once per input, since the counters it raises feed the summary,
// the closing line and the exit code.
class Reporter {
public:
    Reporter(QTextStream &out, bool json) : m_out(out), m_json(json) {}

    int saved = 0;
    int failed = 0;
    int skipped = 0;

    void report(const Record &record) {
        switch (record.status) {
        case Record::Saved:
            ++saved;
            break;
        case Record::Failed:
            ++failed;
            break;
        case Record::Skipped:
            ++skipped;
            break;
        }
        if (m_json) {
            // The raw path goes into the JSON, without printablePath, because JSON does its own
            // escaping and a reader needs the real path back.
            write(json(record));
            return;
        }
        const QString source = UpscaleCommand::printablePath(record.source);
        switch (record.status) {
        case Record::Saved:
            m_out << "Saved to " << UpscaleCommand::printablePath(record.result.value_or(QString()));
            break;
        case Record::Failed:
            // Error texts can contain paths too, so they are escaped like the source. That keeps
            // the promise of one line per input even when a file name holds a line break.
            m_out << (record.unreadableFolder ? "Failed to read " : "Failed to upscale ") << source << ": "
                  << UpscaleCommand::printablePath(record.error.value_or(QString()));
            break;
        case Record::Skipped:
            // The two reasons for skipping are told apart by whether the record names a result, so
            // a skip for another reason would need its own wording here.
            m_out << "Skipped " << source << ": "
                  << (record.result
                          ? UpscaleCommand::printablePath(*record.result) + QStringLiteral(" is done")
                          : QStringLiteral("not a PNG, JPEG or WebP image"));
            break;
        }
        // Flushes with each line, so a program reading from a pipe sees an outcome as soon as it
        // is known.
        m_out << Qt::endl;
    }

    void summary(qsizetype inputs, bool interrupted, double seconds, const std::optional<BatchShard> &shard) {
        // As text there is no summary on standard output. Its readers get one line per input and
        // nothing else, and the closing counts go to standard error.
        if (!m_json) {
            return;
        }
        write(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("summary")},
            {QStringLiteral("inputs"), qint64(inputs)},
            {QStringLiteral("saved"), saved},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("skipped"), skipped},
            {QStringLiteral("interrupted"), interrupted},
            {QStringLiteral("seconds"), rounded(seconds)},
            {QStringLiteral("shard"),
             shard ? QJsonValue(QStringLiteral("%1/%2").arg(shard->index).arg(shard->count))
                   : QJsonValue(QJsonValue::Null)},
        });
    }

    QString counts() const {
        return QStringLiteral("%1 saved, %2 failed, %3 skipped").arg(saved).arg(failed).arg(skipped);
    }

private:
    // Three decimals, whole milliseconds: 1.23456 becomes 1.235.
    static double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }
    static QJsonValue orNull(const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }
    // Only negative values count as unknown. Widths and heights arrive here as -1 when their size
    // is invalid, so every key is present in each object and only its value turns to null.
    static QJsonValue orNull(qint64 value) {
        return value >= 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
    }

    static QJsonObject json(const Record &record) {
        static const char *const statuses[] = {"saved", "failed", "skipped"};
        const bool hasSource = record.sourceSize.isValid();
        const bool hasResult = record.resultSize.isValid();
        return QJsonObject{
            {QStringLiteral("type"), QStringLiteral("input")},
            {QStringLiteral("source"), record.source},
            {QStringLiteral("status"), QLatin1String(statuses[record.status])},
            {QStringLiteral("result"), orNull(record.result)},
            {QStringLiteral("error"), orNull(record.error)},
            {QStringLiteral("skipped"), orNull(record.skipped)},
            {QStringLiteral("seconds"), rounded(record.seconds)},
            {QStringLiteral("sourceBytes"), orNull(record.sourceBytes)},
            {QStringLiteral("sourceWidth"), orNull(hasSource ? record.sourceSize.width() : -1)},
            {QStringLiteral("sourceHeight"), orNull(hasSource ? record.sourceSize.height() : -1)},
            {QStringLiteral("resultBytes"), orNull(record.resultBytes)},
            {QStringLiteral("resultWidth"), orNull(hasResult ? record.resultSize.width() : -1)},
            {QStringLiteral("resultHeight"), orNull(hasResult ? record.resultSize.height() : -1)},
        };
    }

    void write(const QJsonObject &object) {
        // The compact form has no line breaks, and those inside strings are escaped, so each
        // object is exactly one line and can be parsed on its own.
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n' << Qt::flush;
    }

    QTextStream &m_out;
    bool m_json;
};

// One image's percentage on standard error, from its engine's report.
class ProgressPrinter {
public:
    ProgressPrinter(QTextStream &err, bool terminal) : m_err(err), m_terminal(terminal) {}

    void show(double fraction) {
        // Truncates instead of rounding, so 0.999 shows as 99 and 100 appears only when the engine
        // reports the whole. Reports outside 0 to 1 are clamped.
        const int percent = std::clamp(int(fraction * 100.0), 0, 100);
        // A log gets a line every tenth; a terminal sees every step on one line.
        const int shown = m_terminal ? percent : percent / 10 * 10;
        // Prints only when the number grows. In a log 37 becomes 30, and the reports up to 39 are
        // then dropped. Starting from -1 lets the first 0 through.
        if (shown <= m_shown) {
            return;
        }
        m_shown = shown;
        if (m_terminal) {
            // The carriage return goes back to the start of the line, and the width of 3 makes
            // each number cover the one before it.
            m_err << '\r' << QStringLiteral("%1%").arg(shown, 3) << Qt::flush;
        } else {
            m_err << shown << '%' << Qt::endl;
        }
    }
    // Ends the line being rewritten before anything else is written.
    void finish() {
        if (m_terminal && m_shown >= 0) {
            m_err << '\n' << Qt::flush;
        }
        // Back to the starting value, so a second call prints no further empty line.
        m_shown = -1;
    }

private:
    QTextStream &m_err;
    bool m_terminal;
    int m_shown = -1;
};

// Saves each result where the plan puts it, when it has a place of its own (--skip-existing),
// else as the app does.
class PlannedSaveBridge : public NativeUpscaleBridge {
public:
    // The save has no parameter for an exact path, so it is left here before each upscale. It
    // stays until the next call, which is why run sets it for every image, also to nullopt, and
    // why one bridge serves one image at a time.
    void setTarget(std::optional<QString> path) { m_target = std::move(path); }

    QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                   std::optional<QString> outputFolder, int scale,
                                   std::shared_ptr<UpscaleControl> control) override {
        if (m_target) {
            co_return co_await NativeBridge::saveImageAs(resultPath, *m_target, control);
        }
        co_return co_await NativeUpscaleBridge::saveImage(resultPath, model, sourcePath, outputFolder, scale,
                                                          control);
    }

private:
    std::optional<QString> m_target;
};

} // namespace

QString UpscaleCommand::printablePath(const QString &text) {
    QString printable;
    printable.reserve(text.size());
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
            // Doubled so that a name holding a real backslash and an n cannot be mistaken for one
            // with a line break. On Windows the backslash separates folders and cannot be part of
            // a name, so paths stay readable there.
            printable += QStringLiteral("\\\\");
            continue;
#endif
        default:
            break;
        }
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

// Also printed after a usage error. The names, the range of the scale and the defaults are written
// out by hand, so a change in parse has to be repeated here.
QString UpscaleCommand::usage() {
    return QStringLiteral(
        "Usage: corvane-upscale [OPTION]... PATH...\n"
        "\n"
        "Upscales each PNG, JPEG or WebP file in turn and saves the result as PNG.\n"
        "A folder stands for the images in it; their results keep the folder's layout\n"
        "under the output folder. Files in a folder that are no image are skipped.\n"
        "\n"
        "  --model NAME       digital-art (default) or photo\n"
        "  --scale N          1 to 16 (default 4)\n"
        "  --output FOLDER    where results go (default: Upscaled Images in the downloads folder)\n"
        "  --recursive, -r    also the images in the folders' subfolders\n"
        "  --from FILE        also the paths in FILE, one a line (- reads standard input)\n"
        "  -0, --null         the paths in FILE are separated by NUL bytes (find -print0)\n"
        "  --skip-existing    results get their plain name, and a source whose result is\n"
        "                     already there (a whole PNG of the right size) is skipped:\n"
        "                     run the same command again to finish an interrupted batch\n"
        "  --shard K/N        only the K-th of N shares of the inputs, for N machines\n"
        "  --json             one JSON object per input and a summary on standard output\n"
        "  --version          show the version\n"
        "  --help             show this text\n"
        "\n"
        "Prints one line per input: where it was saved, why it was skipped or why it\n"
        "failed; control characters in paths are printed as escapes (\\n, \\t, \\x1b),\n"
        "a backslash as \\\\. Progress and the time left go to standard error.\n"
        "Ctrl+C stops the image in progress and removes what it wrote so far; so does\n"
        "the end of the terminal session or of the reader of standard output.\n"
        "Exit code: 0 when every input was saved or skipped, 1 when any failed, 2 on a\n"
        "usage error, 130 when interrupted, 141 when standard output was closed.\n");
}

QString UpscaleCommand::versionText() {
    // The macro must be a string literal, as the compiler joins it with its neighbours.
    return QStringLiteral("corvane-upscale " CORVANE_VERSION "\n");
}

// Returns the options, or a message for the user when the arguments make no sense. It prints
// nothing and opens no files, so run decides where the message goes.
std::variant<UpscaleCommand::Options, QString> UpscaleCommand::parse(const QStringList &arguments) {
    QCommandLineParser parser;
    // Options may follow the files; "--" ends them, and "-" alone is a file. A single dash
    // starts a whole name ("-h"), never a row of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Giving a value name is what makes an option take a value. The options registered without one
    // are plain flags and have to appear in the flags table below, or they would end up in the
    // branch for --output.
    parser.addOption(QCommandLineOption(QStringLiteral("model"), QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(QStringLiteral("scale"), QString(), QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("output"), QString(), QStringLiteral("FOLDER")));
    parser.addOption(QCommandLineOption(QStringLiteral("from"), QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("shard"), QString(), QStringLiteral("K/N")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("r"), QStringLiteral("recursive")}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("0"), QStringLiteral("null")}));
    parser.addOption(QCommandLineOption(QStringLiteral("skip-existing")));
    parser.addOption(QCommandLineOption(QStringLiteral("json")));
    parser.addOption(QCommandLineOption(QStringLiteral("version")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // The parser takes the first entry for the program's name and skips it, so one is put in
    // front. Without it the first real argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("corvane-upscale")} + arguments)) {
        // The parser's own messages name the option without its dashes; ours quote the argument.
        const QStringList unknown = parser.unknownOptionNames();
        const qsizetype end = arguments.indexOf(QStringLiteral("--"));
        // Looks only at what comes before "--", as a file named after it may well begin with a
        // dash.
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
    // The options without a value, each setting its flag.
    const std::pair<const char *, bool Options::*> flags[] = {
        {"h", &Options::help},
        {"help", &Options::help},
        {"version", &Options::version},
        {"r", &Options::recursive},
        {"recursive", &Options::recursive},
        {"0", &Options::nulSeparated},
        {"null", &Options::nulSeparated},
        {"skip-existing", &Options::skipExisting},
        {"json", &Options::json},
    };
    // The parser lists a name once per occurrence, in the spelling that was typed, which is why
    // the table holds both the short and the long names.
    for (const QString &name : parser.optionNames()) {
        const auto flag = std::find_if(std::begin(flags), std::end(flags), [&name](const auto &entry) {
            return name == QLatin1String(entry.first);
        });
        if (flag != std::end(flags)) {
            options.*(flag->second) = true;
            continue;
        }
        // values() gives all the values of one option in order, and seen counts how many were
        // used. For "--scale 2 --scale 99" the first turn reads 2 and the second 99, so the bad
        // value is reported even though another one was fine.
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
            // toInt refuses "2.5" and "4x" through ok. The bounds are constants, but the message
            // and usage() spell them out, so all of them change together.
            if (!ok || scale < smallestScale || scale > largestScale) {
                return QStringLiteral("scale must be a whole number from 1 to 16, not \"%1\"").arg(value);
            }
            options.scale = scale;
        } else if (name == QLatin1String("shard")) {
            options.shard = BatchShard::parse(value);
            if (!options.shard) {
                return QStringLiteral("--shard must be K/N with 1 <= K <= N, not \"%1\"").arg(value);
            }
        } else if (name == QLatin1String("from")) {
            if (value.isEmpty()) {
                return QStringLiteral("--from needs a file");
            }
            options.list = value;
        } else {
            if (value.isEmpty()) {
                return QStringLiteral("--output needs a folder");
            }
            // The remaining option is --output, so a new option with a value needs its own branch
            // above. The folder is made absolute at once, and the result paths built from it are
            // absolute too.
            options.outputFolder = absolute(value);
        }
    }
    options.paths = parser.positionalArguments();
    // Help and version need no files, so they return before the checks below. The values were
    // checked already: "--help --scale 99" is still a usage error.
    if (options.help || options.version) {
        return options;
    }
    if (options.nulSeparated && !options.list) {
        return QStringLiteral("-0 needs --from");
    }
    if (options.paths.isEmpty() && !options.list) {
        return QStringLiteral("no files given");
    }
    return options;
}

// Runs the whole command: parse, plan on another thread, prepare the engine, then take the inputs
// one by one, each ending in one record. The arguments are taken by value because the coroutine
// outlives the call's temporaries. The streams and a given input device are only referred to, so
// they must live until the task is done.
QCoro::Task<int> UpscaleCommand::run(QStringList arguments, QTextStream &out, QTextStream &err,
                                     Cancellation *interrupt, bool terminal, QIODevice *standardInput) {
    const std::variant<Options, QString> parsed = parse(arguments);
    if (const QString *problem = std::get_if<QString>(&parsed)) {
        err << "corvane-upscale: " << *problem << "\n\n" << usage() << Qt::flush;
        co_return usageError;
    }
    const Options options = std::get<Options>(parsed);
    if (options.help) {
        out << usage() << Qt::flush;
        co_return allSaved;
    }
    if (options.version) {
        out << versionText() << Qt::flush;
        co_return allSaved;
    }

    // Started before the planning, so the summary's seconds include walking the folders and
    // preparing the engine.
    QElapsedTimer clock;
    clock.start();
    // Becomes null if the object is destroyed while the run is suspended, and the run then counts
    // as not interrupted.
    const QPointer<Cancellation> interruption(interrupt);
    // The planning runs on another thread; it hears of an interruption through this.
    const auto stopPlanning = std::make_shared<std::atomic_bool>(false);
    if (interruption) {
        QObject::connect(interruption.data(), &Cancellation::cancelled, interruption.data(),
                         [stopPlanning] { stopPlanning->store(true); });
    }
    const auto interrupted = [&interruption] {
        return interruption && interruption->isCancelled();
    };
    Reporter reporter(out, options.json);

    const QString outputFolder = options.outputFolder.value_or(NativeBridge::defaultOutputFolder());
    QFile processInput;
    QIODevice *input = standardInput;
    if (!input) {
        // processInput is a local of the coroutine, so it stays alive while the planning thread
        // reads from it.
        processInput.open(stdin, QIODevice::ReadOnly);
        input = &processInput;
    }
    Plan plan;
    try {
        auto planning = [&options, outputFolder, input, stopPlanning] {
            return makePlan(options, outputFolder, *input, stopPlanning.get());
        };
        // The function refers to options and the input device, which is sound because this
        // coroutine waits here until the planning has ended.
        plan = co_await runInBackground(std::move(planning));
    } catch (const std::exception &error) {
        err << "corvane-upscale: " << printablePath(errorText(error)) << Qt::endl;
        co_return someFailed;
    }
    const qsizetype total = plan.inputs.size();
    // Ends the run when it was interrupted, saying where.
    const auto stop = [&](const QString &where) {
        err << "Interrupted" << where << Qt::endl;
        reporter.summary(total, true, clock.elapsed() / 1000.0, options.shard);
        // Written with its class because the plain name is the lambda above. Here it is the exit
        // code.
        return UpscaleCommand::interrupted;
    };
    if (interrupted()) {
        co_return stop(QStringLiteral(" before the first file"));
    }
    if (options.shard) {
        err << "Shard " << options.shard->index << "/" << options.shard->count << ": " << total << " of "
            << plan.all << " inputs" << Qt::endl;
    }
    // What is left to upscale from each position on, as far as the plan can tell: the time left
    // counts neither the files that are no image nor the results found done.
    QList<int> workFrom(total + 1, 0);
    // Adds up from the back, with one extra slot of 0 at the end. For an image, a file that is no
    // image, an image with a result found and another image, the list is 2, 1, 1, 1, 0.
    for (qsizetype i = total - 1; i >= 0; --i) {
        const Planned &entry = plan.inputs.at(i);
        workFrom[i] = workFrom[i + 1] + (entry.kind == Planned::Work && !entry.resultFound ? 1 : 0);
    }

    const auto engine = std::make_shared<PlannedSaveBridge>();
    // Preparing the engine is left out when nothing could need it, such as a folder with no
    // images. Results found earlier still count as work here, since one of them may prove
    // incomplete and have to be made again.
    if (std::any_of(plan.inputs.cbegin(), plan.inputs.cend(),
                    [](const Planned &entry) { return entry.kind == Planned::Work; })) {
        err << "Preparing the " << modelLabel(options.model) << " engine..." << Qt::endl;
        try {
            co_await NativeBridge::prepareModel(options.model);
        } catch (const std::exception &error) {
            err << "Engine failed: " << errorText(error) << Qt::endl;
            co_return someFailed;
        }
        if (interrupted()) {
            co_return stop(QStringLiteral(" before the first file"));
        }
    }

    double upscaledSeconds = 0.0;
    int upscaled = 0;
    for (qsizetype index = 0; index < total; ++index) {
        if (interrupted()) {
            co_return stop(QStringLiteral(" after %1 of %2 files").arg(index).arg(total));
        }
        const Planned &entry = plan.inputs.at(index);
        QElapsedTimer timer;
        timer.start();
        Record record;
        record.source = entry.input.path;
        if (entry.kind == Planned::Problem) {
            record.error = entry.problem;
            // Changes only the wording, to "Failed to read" for a folder, as nothing in it was
            // upscaled.
            record.unreadableFolder = QFileInfo(entry.input.path).isDir();
            describeSource(record);
            reporter.report(record);
            continue;
        }
        if (entry.kind == Planned::NotAnImage) {
            record.status = Record::Skipped;
            record.skipped = QStringLiteral("notAnImage");
            // Only the size in bytes is noted. There is no picture whose width and height could be
            // read.
            record.sourceBytes = QFileInfo(entry.input.path).size();
            reporter.report(record);
            continue;
        }
        describeSource(record);
        if (entry.resultFound) {
            // Done before, and whole: nothing to do. Anything else there is made anew.
            const QSize expected = scaled(record.sourceSize, options.scale);
            auto check = [path = *entry.resultPath] {
                return wholePngSize(path);
            };
            // The size must match and not just the file be whole: for an 800x600 source at scale
            // 4, a whole PNG of 1600x1200 is not accepted. When the source's own size is unknown
            // nothing can be compared, so the upscale is tried and reports what is wrong.
            if (expected.isValid() && co_await runInBackground(std::move(check)) == expected) {
                record.status = Record::Skipped;
                record.skipped = QStringLiteral("resultExists");
                record.result = entry.resultPath;
                record.seconds = timer.elapsed() / 1000.0;
                describeResult(record);
                reporter.report(record);
                continue;
            }
        }

        const QString shown = printablePath(entry.input.path);
        err << "[" << index + 1 << "/" << total << "] " << options.scale << "x " << shown;
        // There is no average before the first success, and this also keeps the division from
        // being one by zero. Two images in 30 seconds with four left give 15 times 4, a minute.
        // Failures are left out of the average, as they may end early.
        if (upscaled > 0) {
            err << ", "
                << BatchEstimate::remainingText(upscaledSeconds / upscaled * workFrom[index],
                                                workFrom[index]);
        }
        err << Qt::endl;
        // A new control for each image, so a stop or progress signal belongs to one upscale only.
        const auto control = std::make_shared<UpscaleControl>();
        ProgressPrinter progress(err, terminal);
        QObject::connect(control.get(), &UpscaleControl::progressChanged, control.get(),
                         [&progress](double fraction) { progress.show(fraction); });
        if (interruption) {
            // Holds a plain pointer on purpose: a shared one inside the connection would keep the
            // control alive for as long as the connection exists. With the control as context, Qt
            // drops the connection when the control is destroyed.
            QObject::connect(interruption.data(), &Cancellation::cancelled, control.get(),
                             [control = control.get()] { control->cancel(); });
        }
        engine->setTarget(entry.resultPath);
        const UpscaleChoices chosen{options.model, options.scale, entry.resultFolder};
        // The upscale asks for its choices through a function. Here they are fixed, so each call
        // returns the same copy.
        const std::function<UpscaleChoices()> choices = [chosen] {
            return chosen;
        };
        try {
            const UpscaledImage image =
                co_await upscaleAndSave(engine, entry.input.path, choices, {}, control);
            // Ends the percentage line first, or on a terminal the next message would be written
            // onto it.
            progress.finish();
            record.status = Record::Saved;
            // Cuts the leading words off the sentence to get the bare path, so it relies on
            // savedText beginning with exactly this text. If that wording changes, this must
            // change with it.
            record.result = image.savedText.mid(QStringLiteral("Saved to ").size());
            record.seconds = timer.elapsed() / 1000.0;
            describeResult(record);
            upscaledSeconds += record.seconds;
            ++upscaled;
            reporter.report(record);
            // The app keeps the result for its preview; here nothing will look at it again.
            TemporaryFiles::remove(image.resultPath);
        } catch (const Stopped &) {
            // A stopped image gets no record and is not counted as failed. The run ends here with
            // the summary and the exit code for an interruption.
            progress.finish();
            co_return stop(QStringLiteral(": %1 was not saved; its partial output was removed").arg(shown));
        } catch (const std::exception &error) {
            progress.finish();
            // One failed image does not end the batch: its record is written and the loop goes on.
            // The failure shows again in the exit code.
            record.error = errorText(error);
            record.seconds = timer.elapsed() / 1000.0;
            reporter.report(record);
        }
    }
    // Goes to standard error, so standard output holds nothing but the records and, with --json,
    // the summary.
    err << reporter.counts() << Qt::endl;
    reporter.summary(total, false, clock.elapsed() / 1000.0, options.shard);
    // Skipped inputs do not count against the run, so repeating a finished batch with
    // --skip-existing ends in success.
    co_return reporter.failed == 0 ? allSaved : someFailed;
}
