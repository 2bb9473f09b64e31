#include "platform/filedialogservice.h"

namespace {
std::shared_ptr<FileDialogService> &current() {
    static std::shared_ptr<FileDialogService> service;
    return service;
}
} // namespace

std::shared_ptr<FileDialogService> FileDialogService::instance() {
    return current();
}

void FileDialogService::setInstance(std::shared_ptr<FileDialogService> service) {
    current() = std::move(service);
}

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
