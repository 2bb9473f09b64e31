// SPDX-License-Identifier: GPL-3.0-or-later
#include "installedengine.h"

#include "bridge/engineplatform.h"

#include <QDir>
#include <QProcess>

// Starts the engine program from its own folder, waits for it to end, and returns its exit code
// with both output streams merged into one log.
EngineRun runInstalledEngine(const QString &engineDir, const QString &modelName, const QString &inputPath,
                             const QString &outputPath) {
    QProcess process;
    process.setWorkingDirectory(engineDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(engineDir).filePath(enginePlatform().programName),
                  {"-i", inputPath, "-o", outputPath, "-n", modelName, "-s", "4", "-m",
                   QDir(engineDir).filePath("models"), "-f", "png", "-t", "0"});
    EngineRun run;
    // A generous bound: the images are tiny, but a loaded CI machine can be slow.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        run.log = "engine did not finish: " + process.errorString() + "\n";
    }
    run.log += QString::fromLocal8Bit(process.readAll());
    // A program that could not be started also counts as NormalExit, so the error is checked too.
    // After a failed start, a timeout or a crash, exitCode keeps its -1.
    if (process.exitStatus() == QProcess::NormalExit && process.error() == QProcess::UnknownError) {
        run.exitCode = process.exitCode();
    }
    return run;
}
