// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/modeltype.h"
#include <QCoreApplication>

// Maps a ModelType to its file names, screen texts and time factor. Each function tests only for
// anime and gives every other value the standard answer, so a new model needs a branch in each.
// The first two names stay untranslated because they go into file names.
QString modelValueName(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("anime") : QStringLiteral("standard");
}

QString engineModelName(ModelType model) {
    return model == ModelType::anime ? QStringLiteral("digital-art-4x") : QStringLiteral("photo-4x");
}

QString modelLabel(ModelType model) {
    return model == ModelType::anime ? QCoreApplication::translate("ModelType", "Digital Art")
                                     : QCoreApplication::translate("ModelType", "Photos");
}

QString modelSubtitle(ModelType model) {
    return model == ModelType::anime
               ? QCoreApplication::translate("ModelType", "For digital art & illustration")
               : QCoreApplication::translate("ModelType", "For most images");
}

double modelEstimateFactor(ModelType model) {
    return model == ModelType::anime ? 1.0 : 1.6;
}
