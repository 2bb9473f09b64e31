// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the upscale engine in tests. Keeps the engine's contract (exit 0 and a PNG of
// four times the input's size at "-o") and records how it was run.
//
//   CORVANE_STANDIN_LOG   file that gets one JSON line per run: program, arguments, working
//                         folder, CORVANE_STANDIN_PROBE, and the input's size when readable
//   CORVANE_STANDIN_MODE  "write" (default), "fail" (E on standard error, O on standard
//                         output, exit 1), "silent" (exit 0, nothing written), "fail-later"
//                         (writes when its input is the oriented source, fails like "fail"
//                         on any later pass), "garbage" (writes bytes that are no image),
//                         "hang" (waits a minute, for a test that stops it), "hang-later"
//                         (writes when its input is the oriented source, hangs on any later pass),
//                         "hang-after-first" (writes on the first run the log holds, hangs on
//                         every later one, for a batch stopped at its second image),
//                         "fail-code" (a progress line, a note and "error: no model" on standard
//                         error, O on standard output, exit 3), or "killed" and "crash" (write
//                         part of the output to <output>.<pid>.part as the engine does, then end
//                         by SIGKILL or by a segmentation fault)
//   CORVANE_STANDIN_MODE_FILE  a file whose text, while it exists, is the mode instead: a
//                         test changes the mode of a program it cannot give another environment
//   CORVANE_STANDIN_PROGRESS  written to standard error first, as the engine writes its
//                         progress lines: pieces separated by "|", each flushed on its own and
//                         CORVANE_STANDIN_PIECE_MS milliseconds apart (default 0); "\n" in it is
//                         a line end

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include "imaging/vips.h"

namespace {

QString valueAfter(const QStringList &arguments, const QString &flag) {
    const qsizetype at = arguments.indexOf(flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

int main(int argc, char *argv[]) {
    if (VIPS_INIT(argv[0])) {
        return 3;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const QString input = valueAfter(arguments, QStringLiteral("-i"));
    const QString output = valueAfter(arguments, QStringLiteral("-o"));

    QJsonObject record{{QStringLiteral("program"), QString::fromLocal8Bit(argv[0])},
                       {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                       {QStringLiteral("cwd"), QDir::currentPath()},
                       {QStringLiteral("probe"), qEnvironmentVariable("CORVANE_STANDIN_PROBE")},
                       {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    std::optional<vips::VImage> image;
    try {
        image = vips::VImage::new_from_file(QFile::encodeName(input).constData());
        record.insert(QStringLiteral("inputSize"), QJsonArray{image->width(), image->height()});
    } catch (const vips::VError &) {
        vips_error_clear();
    }
    const QString log = qEnvironmentVariable("CORVANE_STANDIN_LOG");
    qsizetype earlierRuns = 0;
    if (!log.isEmpty()) {
        QFile earlier(log);
        if (earlier.open(QIODevice::ReadOnly)) {
            earlierRuns = earlier.readAll().count('\n');
        }
        QFile file(log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    const QByteArray progress = qgetenv("CORVANE_STANDIN_PROGRESS").replace("\\n", "\n");
    const int pieceMilliseconds = qEnvironmentVariableIntValue("CORVANE_STANDIN_PIECE_MS");
    if (!progress.isEmpty()) {
        const QList<QByteArray> pieces = progress.split('|');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0 && pieceMilliseconds > 0) {
                QThread::msleep(pieceMilliseconds);
            }
            std::fwrite(pieces.at(i).constData(), 1, size_t(pieces.at(i).size()), stderr);
            std::fflush(stderr);
        }
    }

    QString mode = qEnvironmentVariable("CORVANE_STANDIN_MODE", QStringLiteral("write"));
    if (QFile modeFile(qEnvironmentVariable("CORVANE_STANDIN_MODE_FILE")); modeFile.open(QIODevice::ReadOnly)) {
        mode = QString::fromUtf8(modeFile.readAll()).trimmed();
    }
    const bool laterPass = !QFileInfo(input).fileName().startsWith(QLatin1String("input_oriented_"));
    if (mode == QLatin1String("fail") || (mode == QLatin1String("fail-later") && laterPass)) {
        std::fputs("E", stderr);
        std::fputs("O", stdout);
        return 1;
    }
    if (mode == QLatin1String("fail-code")) {
        std::fputs("25.00%\nloading the model\nerror: no model\n", stderr);
        std::fputs("O", stdout);
        return 3;
    }
    if (mode == QLatin1String("killed") || mode == QLatin1String("crash")) {
        QFile part(output + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) +
                   QStringLiteral(".part"));
        if (part.open(QIODevice::WriteOnly)) {
            part.write("partial");
            part.close();
        }
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_DUMPABLE, 0); // no core file in the engine folder
        std::raise(mode == QLatin1String("killed") ? SIGKILL : SIGSEGV);
#endif
        return 4;
    }
    if (mode == QLatin1String("silent")) {
        return 0;
    }
    if (mode == QLatin1String("hang") || (mode == QLatin1String("hang-later") && laterPass) ||
        (mode == QLatin1String("hang-after-first") && earlierRuns > 0)) {
        QThread::sleep(60);
        return 0;
    }
    if (mode == QLatin1String("garbage")) {
        QFile file(output);
        return file.open(QIODevice::WriteOnly) && file.write("not an image") > 0 ? 0 : 2;
    }
    if (!image) {
        std::fputs("cannot read input", stderr);
        return 2;
    }
    try {
        image->zoom(4, 4).pngsave(QFile::encodeName(output).constData());
    } catch (const vips::VError &error) {
        std::fputs(error.what(), stderr);
        return 2;
    }
    return 0;
}
