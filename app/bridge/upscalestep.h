// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "bridge/upscalebridge.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The choices one image is upscaled and saved with.
struct UpscaleChoices {
    ModelType model = ModelType::anime;
    int scale = 4;
    std::optional<QString> outputFolder; // none: the default output folder
};

// What one image's step produced: the engine's temporary result and the save's report
// ("Saved to ...").
struct UpscaledImage {
    QString resultPath;
    QString savedText;
};

// One image through the engine, the same for the app's batch run and the command line: the
// engine upscales it into a temporary result, which is then saved as PNG. The choices are
// read when each of the two calls is made. `upscaled` hears of the temporary result as soon
// as it exists, before it is saved. When the save fails, the temporary result is removed
// (a failed removal changes nothing) before the failure is thrown on: it is useless without
// its saved copy. On success the caller decides what becomes of it. The control (may be null)
// is handed to both calls and checked between them: a stopped image ends with Stopped and
// leaves neither its temporary result nor a saved copy.
QCoro::Task<UpscaledImage> upscaleAndSave(std::shared_ptr<UpscaleBridge> engine, QString source,
                                          std::function<UpscaleChoices()> choices,
                                          std::function<void(const QString &resultPath)> upscaled = {},
                                          std::shared_ptr<UpscaleControl> control = {});
