// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filereference.h"
#include "workspace/upscalejob.h"

#include <QList>
#include <QSharedPointer>

#include <QCoroTask>

#include <optional>

// Taking images in: the dialogs, the drop filter and the reading of each file into a job.
// Every failure is written to the debug log and yields nothing; the workspace changes the
// queue only with what these return.
namespace JobIntake {

// A job for each file, read and decoded one after the other (a batch of large photos never
// decodes twice at once); none unless every file succeeded.
QCoro::Task<std::optional<QList<QSharedPointer<UpscaleJob>>>> createJobs(QList<FileReference> files);
// The dropped files with an image extension.
QList<FileReference> imageFiles(const QList<FileReference> &files);
// The file dialogs; empty when the user cancels or the dialog fails.
QCoro::Task<std::optional<FileReference>> pickOne();
QCoro::Task<QList<FileReference>> pickBatch();
// The folder dialog; empty when the user cancels or the dialog fails.
QCoro::Task<std::optional<QString>> pickFolder(QString buttonText);

} // namespace JobIntake
