// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imagesignature.h"

#include "platform/errors.h"
#include "platform/fileops.h"

#include <QFile>

// Tells PNG, JPEG and WebP data from everything else by its opening bytes, with fileMatches
// reading at most length bytes of a file and handing matches however many it got.
bool ImageSignature::matches(QByteArrayView head) {
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)) || head.startsWith("\xff\xd8\xff")) {
        return true;
    }
    // The size test comes first because first and sliced need those bytes to exist.
    return head.size() >= 12 && head.first(4) == "RIFF" && head.sliced(8, 4) == "WEBP";
}

bool ImageSignature::fileMatches(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot open file"), path, file.errorString()));
    }
    char head[length];
    const qint64 read = file.read(head, length);
    if (read < 0) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot read file"), path, file.errorString()));
    }
    return matches(QByteArrayView(head, read));
}
