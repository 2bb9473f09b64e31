// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filereference.h"
#include "workspace/imageintake.h"
#include "workspace/upscalejob.h"

#include <QList>
#include <QSharedPointer>

#include <QCoroTask>

#include <optional>

// Taking images in: the dialogs, the drop filter and the reading of each file into a job.
// Every failure is written to the debug log too; the workspace changes the queue only with
// what these return.
namespace JobIntake {

// What intake made of a list of files: a job for each file it took, in the files' order, and
// why each of the others was refused.
struct Intake {
    QList<QSharedPointer<UpscaleJob>> jobs;
    QList<Refusal> refused;
};

// A job for each file that can be read and decoded, one after the other (a batch of large
// photos never decodes twice at once); a file that cannot be taken is refused, the rest are
// taken all the same.
QCoro::Task<Intake> createJobs(QList<FileReference> files);
// The dropped files with an image extension; each of the others is added to `refused`.
QList<FileReference> imageFiles(const QList<FileReference> &files, QList<Refusal> *refused = nullptr);
// The file dialogs; empty when the user cancels or the dialog fails.
QCoro::Task<std::optional<FileReference>> pickOne();
QCoro::Task<QList<FileReference>> pickBatch();
// The folder dialog; empty when the user cancels or the dialog fails.
QCoro::Task<std::optional<QString>> pickFolder(QString buttonText);

} // namespace JobIntake
