// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filedialogservice.h"

#include "platform/serviceslot.h"

// Hands out and replaces the shared dialog service through its slot, and turns a type group into a
// filter string.
std::shared_ptr<FileDialogService> FileDialogService::instance() {
    return serviceSlot<FileDialogService>();
}

void FileDialogService::setInstance(std::shared_ptr<FileDialogService> service) {
    serviceSlot<FileDialogService>() = std::move(service);
}

// "Images" with jpg and png gives "Images (*.jpg *.png *.JPG *.PNG)"; mixed case such as .Jpg gets
// no pattern.
QString nameFilter(const FileTypeGroup &group) {
    QStringList patterns;
    for (const QString &extension : group.extensions) {
        patterns << QStringLiteral("*.") + extension.toLower();
    }
    for (const QString &extension : group.extensions) {
        patterns << QStringLiteral("*.") + extension.toUpper();
    }
    return QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
}
