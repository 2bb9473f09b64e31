// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct EngineRun {
    int exitCode = -1;
    QString log; // everything the engine printed, for failure messages
};

// Runs the installed engine as the app does: from its own folder, 4x, PNG out, automatic tiles.
EngineRun runInstalledEngine(const QString &engineDir, const QString &modelName, const QString &inputPath,
                             const QString &outputPath);
