#pragma once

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

// The size of the image the way the result will have it: upright, with the orientation tag of
// the file applied. Fails when the file cannot be read or its data does not decode.
// Blocking; measureImage runs it off the UI thread.
QSize measureImageNow(const FileReference &file);
QCoro::Task<QSize> measureImage(FileReference file);
