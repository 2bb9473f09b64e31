// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

#include <array>

// The two upscale models, in the order the screens list them.
enum class ModelType { anime, standard };

constexpr std::array<ModelType, 2> allModelTypes{ModelType::anime, ModelType::standard};

// The value's own name ("anime", "standard"), used in the engine's result file names.
QString modelValueName(ModelType model);
// The engine's model name, also the base name of the model's two files.
QString engineModelName(ModelType model);
// What the model deck shows.
QString modelLabel(ModelType model);
QString modelSubtitle(ModelType model);
// How much slower than "Digital Art" a model runs, for the time estimate.
double modelEstimateFactor(ModelType model);

Q_DECLARE_METATYPE(ModelType)
