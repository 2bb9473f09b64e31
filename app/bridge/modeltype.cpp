// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/modeltype.h"

QString modelValueName(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("anime") : QStringLiteral("standard");
}

QString engineModelName(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("digital-art-4x") : QStringLiteral("photo-4x");
}

QString modelLabel(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("Digital Art") : QStringLiteral("Photos");
}

QString modelSubtitle(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("For digital art & illustration")
                                     : QStringLiteral("For most images");
}

double modelEstimateFactor(ModelType model) {
    return model == ModelType::anime ? 1.0 : 1.6;
}
