// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/standarddirectories.h"

#include "platform/serviceslot.h"

#include <QDir>
#include <QStandardPaths>

// The reference is borrowed from the slot: setInstance() may destroy the object behind it, so
// fetch it anew rather than keep it.
StandardDirectories &StandardDirectories::instance() {
    auto &directories = serviceSlot<StandardDirectories>();
    if (!directories) {
        directories = std::make_shared<SystemDirectories>();
    }
    return *directories;
}

void StandardDirectories::setInstance(std::shared_ptr<StandardDirectories> directories) {
    serviceSlot<StandardDirectories>() = std::move(directories);
}

QString SystemDirectories::applicationSupport() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // QStandardPaths only names the folder; mkpath creates it with any missing parents and accepts
    // one that already exists.
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString SystemDirectories::temporary() {
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

std::optional<QString> SystemDirectories::downloads() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty path is how QStandardPaths reports that it cannot determine the location.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(path);
}
