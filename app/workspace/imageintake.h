// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/errors.h"
#include "platform/filedialogservice.h"
#include "platform/filereference.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

// "Images": the types the app takes in, as the dialogs offer them.
FileTypeGroup imageTypeGroup();

// Whether a dropped path ends in one of the image extensions, ignoring case. Nothing else is
// checked: a folder named "x.png" passes and fails later when it is read.
bool hasImageExtension(const QString &path);

// Why a file was not taken in, for the notice that names it.
struct Refusal {
    // NoImages: a dropped folder without any image.
    enum Cause { Damaged, NotAnImage, Unreadable, UndecodableName, NoImages };
    QString path;
    Cause cause = Damaged;
    QString reason; // the system's words, for a file that cannot be read
};

// A file measureImage refused for what is in it or for its name; a file that cannot be read
// fails with the system's PlatformError instead.
class RefusedImage : public Exception {
public:
    RefusedImage(Refusal::Cause cause, const QString &message) : Exception(message), m_cause(cause) {}
    Refusal::Cause cause() const { return m_cause; }

private:
    Refusal::Cause m_cause;
};

// The refusal that a failure of measureImage for the file stands for.
Refusal refusalOf(const FileReference &file, const std::exception &error);

// The size of the image the way the result will have it: upright, with the orientation tag of
// the file applied. Every byte of the image data is decoded, in little memory whatever the
// image's size, with the upscale's own decoders: fails when the file cannot be read, is no
// PNG, JPEG or WebP, or its data is cut short or corrupt.
// Blocking; measureImage runs it off the UI thread.
QSize measureImageNow(const FileReference &file);
QCoro::Task<QSize> measureImage(FileReference file);
