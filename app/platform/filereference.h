// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

// A file as the dialogs and the drop target hand it over: its path and, when a picker already
// read it, its bytes, so the file is not read a second time.
struct FileReference {
    QString path;
    std::optional<QByteArray> bytes;

    static FileReference fromPath(const QString &path) { return FileReference{path, std::nullopt}; }
};

Q_DECLARE_METATYPE(FileReference)
