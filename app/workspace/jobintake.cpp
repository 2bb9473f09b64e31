// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/jobintake.h"

#include "platform/errors.h"
#include "platform/filedialogservice.h"

#include <QDebug>

namespace {

// The registered dialogs; their absence (a failed registration) fails like a broken dialog.
std::shared_ptr<FileDialogService> fileDialogs() {
    auto dialogs = FileDialogService::instance();
    if (!dialogs) {
        throw PlatformError(QStringLiteral("No file dialog service."));
    }
    return dialogs;
}

} // namespace

// Takes the list by value, so the coroutine's own copy stays alive while each co_await suspends
// it; a reference could dangle by the time the loop resumes.
QCoro::Task<JobIntake::Intake> JobIntake::createJobs(QList<FileReference> files) {
    Intake intake;
    for (const FileReference &file : files) {
        try {
            const QSize size = co_await measureImage(file);
            intake.jobs << UpscaleJob::create(file, size.width(), size.height());
        } catch (const std::exception &error) {
            qDebug().noquote() << QStringLiteral("Could not add images: ") + errorText(error);
            // The try sits inside the loop, so an error ends this file's turn alone. With three
            // files and a corrupt second one, jobs gets two entries and refused gets one.
            intake.refused << refusalOf(file, error);
        }
    }
    co_return intake;
}

// Keeps the order of the input. With a null `refused` the files turned away are dropped without a
// trace.
QList<FileReference> JobIntake::imageFiles(const QList<FileReference> &files, QList<Refusal> *refused) {
    QList<FileReference> images;
    for (const FileReference &file : files) {
        if (hasImageExtension(file.path)) {
            images << file;
        } else if (refused) {
            *refused << Refusal{file.path, Refusal::NotAnImage, {}};
        }
    }
    return images;
}

QCoro::Task<std::optional<FileReference>> JobIntake::pickOne() {
    try {
        const auto dialogs = fileDialogs();
        const QList<FileTypeGroup> types{imageTypeGroup()};
        // Awaited inside the try, so that a dialog failing after it was opened still lands in the
        // catch below; returning the task unawaited would pass the error to the caller. The local
        // pointer keeps the service alive until the user answers.
        co_return co_await dialogs->openFile(types, std::nullopt, std::nullopt);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("File dialog failed: ") + errorText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<QList<FileReference>> JobIntake::pickBatch() {
    try {
        const auto dialogs = fileDialogs();
        const QList<FileTypeGroup> types{imageTypeGroup()};
        co_return co_await dialogs->openFiles(types, std::nullopt, std::nullopt);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("File dialog failed: ") + errorText(error);
    }
    // An empty list stands for both a failure and a cancelled dialog, so callers test only for
    // emptiness.
    co_return {};
}

QCoro::Task<std::optional<QString>> JobIntake::pickFolder(QString buttonText) {
    try {
        const auto dialogs = fileDialogs();
        co_return co_await dialogs->getDirectoryPath(std::nullopt, buttonText);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Folder dialog failed: ") + errorText(error);
    }
    co_return std::nullopt;
}
