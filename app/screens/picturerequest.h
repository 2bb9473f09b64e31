// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// What the screens ask the picture provider for, carried in the image's address.
struct PictureRequest {
    enum class Mode {
        Fit,    // the whole picture, fitted into the requested size
        Cover,  // the whole picture covering the requested size, cropped to it, rounded corners
        Region, // a part of the picture, fitted into the requested size
    };

    Mode mode = Mode::Fit;
    QString path;
    // Region: the part of the upright picture, as fractions of its width and height.
    QRectF region;
    // Cover: the box in logical pixels and its corner radius; the requested size is the box
    // times the device pixel ratio, so the radius grows with it.
    QSizeF box;
    double cornerRadius = 0;
    // Which version of the file is meant: another revision (the file changed on disk since)
    // is another address, so the image is decoded afresh instead of taken from a cache.
    int revision = 0;

    // The provider's image id, e.g. "fit/L2ltYWdlcy9hLnBuZw", or "fit/L2ltYWdlcy9hLnBuZw@2" for
    // revision 2.
    QString toId() const;
    static std::optional<PictureRequest> fromId(const QString &id);
};
