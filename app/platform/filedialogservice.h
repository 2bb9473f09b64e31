// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filereference.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A group of file types a dialog offers, e.g. "Images" with "jpg", "jpeg", "png", "webp".
struct FileTypeGroup {
    QString label;
    QStringList extensions; // without dots
};

// The system's file dialogs. Each call waits until the user has chosen or cancelled; a dialog
// that cannot be shown fails with a PlatformError.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;

    // None when the user cancels.
    virtual QCoro::Task<std::optional<FileReference>> openFile(QList<FileTypeGroup> acceptedTypes,
                                                               std::optional<QString> initialDirectory,
                                                               std::optional<QString> confirmButtonText) = 0;
    // The chosen files in the dialog's order; empty when the user cancels.
    virtual QCoro::Task<QList<FileReference>> openFiles(QList<FileTypeGroup> acceptedTypes,
                                                        std::optional<QString> initialDirectory,
                                                        std::optional<QString> confirmButtonText) = 0;
    // None when the user cancels.
    virtual QCoro::Task<std::optional<QString>>
    getDirectoryPath(std::optional<QString> initialDirectory, std::optional<QString> confirmButtonText) = 0;

    // The registered service; null until start-up registered one (or when that failed).
    static std::shared_ptr<FileDialogService> instance();
    static void setInstance(std::shared_ptr<FileDialogService> service);
};

// "Images (*.jpg *.jpeg *.png)": a group as name filter. Upper-case patterns are added because
// some dialogs match case-sensitively and cameras name their files DSC_0001.JPG.
QString nameFilter(const FileTypeGroup &group);
