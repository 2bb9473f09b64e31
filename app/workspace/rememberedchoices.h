// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// The user's choices kept between runs of the app: the output folder, the model and the scale,
// in the preferences. Reading and writing happen off the UI thread, one write at a time with
// the latest choice last; an entry that cannot be read or holds something else is as good as
// none, and a failed write is only missed at the next start.
namespace RememberedChoices {

struct Choices {
    std::optional<QString> outputFolder;
    // A remembered folder that is gone or no folder: the user is told, the default is used.
    std::optional<QString> missingFolder;
    std::optional<ModelType> model;
    std::optional<int> scale;
};

QCoro::Task<Choices> load();
void saveOutputFolder(const std::optional<QString> &folder); // none: the default folder
void saveModel(ModelType model);
void saveScale(int scale);

inline const QString outputFolderKey = QStringLiteral("corvane_output_folder");
inline const QString modelKey = QStringLiteral("corvane_model");
inline const QString scaleKey = QStringLiteral("corvane_scale");

} // namespace RememberedChoices
