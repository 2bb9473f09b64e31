#include "platform/standarddirectories.h"

#include <QDir>
#include <QStandardPaths>

namespace {
std::shared_ptr<StandardDirectories> &current() {
    static std::shared_ptr<StandardDirectories> directories = std::make_shared<SystemDirectories>();
    return directories;
}
} // namespace

StandardDirectories &StandardDirectories::instance() {
    return *current();
}

void StandardDirectories::setInstance(std::shared_ptr<StandardDirectories> directories) {
    current() = directories ? std::move(directories) : std::make_shared<SystemDirectories>();
}

QString SystemDirectories::applicationSupport() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString SystemDirectories::temporary() {
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

std::optional<QString> SystemDirectories::downloads() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(path);
}
