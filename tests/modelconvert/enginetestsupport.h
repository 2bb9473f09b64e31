#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the app's standard folders at a fresh temporary folder while it lives, so installing
// the engine never touches the real application-support folder.
class TemporaryAppFolders {
public:
    TemporaryAppFolders();
    ~TemporaryAppFolders();
    TemporaryAppFolders(const TemporaryAppFolders &) = delete;
    TemporaryAppFolders &operator=(const TemporaryAppFolders &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

struct EngineRun {
    int exitCode = -1;
    QString log; // everything the engine printed, for failure messages
};

// Runs the installed engine as the app does: from its own folder, 4x, PNG out, automatic tiles.
EngineRun runInstalledEngine(const QString &engineDir, const QString &modelName, const QString &inputPath,
                             const QString &outputPath);
