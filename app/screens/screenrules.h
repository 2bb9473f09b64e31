// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/upscaleplan.h"
#include "workspace/upscalejob.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The screens' own rules of geometry in one place: which layout a width gets, how far a queue
// tile's bar is filled, how the scale slider and the split line turn pointer positions into
// values, how the compare viewer zooms, and the addresses of the screens' images. Their texts
// are DisplayTexts'. The QML files only bind to these and to the workspace.
class ScreenRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Widths from this on get the wide layout.
    Q_PROPERTY(double wideMinimumWidth READ wideMinimumWidth CONSTANT)
    Q_PROPERTY(double smallestZoom READ smallestZoom CONSTANT)
    Q_PROPERTY(double largestZoom READ largestZoom CONSTANT)
    // The split line's width and its round handle's diameter, in logical pixels on screen at
    // every zoom.
    Q_PROPERTY(double splitLineWidth READ splitLineWidth CONSTANT)
    Q_PROPERTY(double splitHandleSize READ splitHandleSize CONSTANT)
    // The logo from the asset folder beside the program, drawn with rounded corners.
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)

public:
    using QObject::QObject;

    static constexpr double wideLayoutWidth = 900.0;
    static constexpr double splitMinimum = 0.04;
    static constexpr double splitMaximum = 0.96;
    static constexpr int scaleMinimum = smallestScale;
    static constexpr int scaleMaximum = largestScale;
    static constexpr double zoomMinimum = 1.0;
    static constexpr double zoomMaximum = 8.0;
    static constexpr double lineWidth = 2.0;
    static constexpr double handleSize = 36.0;
    // How near the split line (on screen) a press must be to drag the line in a zoomed view.
    static constexpr double splitGrabReach = 24.0;

    double wideMinimumWidth() const { return wideLayoutWidth; }
    double smallestZoom() const { return zoomMinimum; }
    double largestZoom() const { return zoomMaximum; }
    double splitLineWidth() const { return lineWidth; }
    double splitHandleSize() const { return handleSize; }
    QUrl logoUrl() const;

    Q_INVOKABLE bool isWide(double width) const;

    // How much of a queue tile's bar is filled: nothing for a failed job, else the progress
    // kept within 0..1.
    Q_INVOKABLE double tileProgress(UpscaleJob::State state, double progress) const;

    // Scale slider: where the thumb sits for a scale, and the whole scale a reported position
    // stands for (rounded half away from zero, kept within 1..16).
    Q_INVOKABLE double sliderValue(int scale) const;
    Q_INVOKABLE int sliderScale(double reported) const;

    // The split a pointer at x in a box of the given width asks for, kept within 0.04..0.96.
    Q_INVOKABLE double splitAt(double x, double width) const;

    // Zoom of the compare viewer after a wheel turn: 200 logical pixels of wheel change the
    // zoom by a factor of e. A trackpad reports pixels; a mouse wheel reports steps (120 a
    // notch), counted as 40 pixels a notch.
    Q_INVOKABLE double zoomAfterWheel(double zoom, double angleDeltaY, double pixelDeltaY) const;
    Q_INVOKABLE double clampZoom(double zoom) const;
    // The zoom after `steps` presses of + (negative: of -): each doubles the area shown or
    // halves it every two presses.
    Q_INVOKABLE double zoomAfterKey(double zoom, int steps) const;
    // Whether a press at x of a box of the given width, shown magnified by zoom, is on the
    // split line: within splitGrabReach logical pixels of it on screen.
    Q_INVOKABLE bool isOnSplit(double x, double split, double width, double zoom) const;

    // The compare viewer's pan and zoom. Its box is the viewing area's size at zoom 1, with the
    // picture fitted and centred in it (`picture` is that fitted size; empty while unknown, when
    // the whole box counts as picture). Zoomed, the box is magnified; what can be panned over
    // is the magnified picture, never the empty strips beside it, and never less than the view:
    // along a side where the magnified picture is shorter than the view, it stays centred. The
    // pan position is the point of that area at the view's top-left corner.
    // The size of the area that can be panned over.
    Q_INVOKABLE QSizeF panArea(const QSizeF &view, const QSizeF &picture, double zoom) const;
    // Where the magnified box's top-left corner lies in that area.
    Q_INVOKABLE QPointF zoomedBoxOrigin(const QSizeF &view, const QSizeF &picture, double zoom) const;
    // The nearest pan position that shows no empty strip.
    Q_INVOKABLE QPointF clampPan(const QPointF &pan, const QSizeF &view, const QSizeF &picture,
                                 double zoom) const;
    // The pan position after zooming from one zoom to another, keeping the point of the view at
    // `anchor` over the same point of the picture as far as the bounds allow.
    Q_INVOKABLE QPointF panAfterZoom(const QPointF &pan, const QPointF &anchor, const QSizeF &view,
                                     const QSizeF &picture, double zoom, double newZoom) const;
    // Where a point of the box shows in the view, and which part of the box the view shows.
    Q_INVOKABLE QPointF viewPointOf(const QPointF &boxPoint, const QSizeF &view, const QSizeF &picture,
                                    double zoom, const QPointF &pan) const;
    Q_INVOKABLE QRectF visibleBoxPart(const QSizeF &view, const QSizeF &picture, double zoom,
                                      const QPointF &pan) const;

    // The part of a picture (0..1 of its width and height) that lies inside the visible part of
    // the box it is painted in; empty when none does. With the picture's pixel size, the part
    // grows to whole pixels, so what the decoder cuts out is exactly what gets laid over it.
    Q_INVOKABLE QRectF pictureRegion(const QRectF &painted, const QRectF &visible,
                                     const QSize &pictureSize = {}) const;
    // The size of a picture file once turned upright, from its header; invalid when unreadable.
    Q_INVOKABLE QSize uprightSize(const QString &path) const;
    // The size to decode a picture at for a box: the box grown to a step of 128 logical
    // pixels, so resizing the window reloads pictures only now and then. Empty for an empty box.
    Q_INVOKABLE QSize decodeSize(double width, double height) const;

    // Image addresses of the picture provider. The revision counts the changes of the file on
    // disk (a job's sourceRevision): a changed file gets a new address and is shown afresh.
    // The whole picture, fitted into the size the image asks for.
    Q_INVOKABLE QUrl pictureUrl(const QString &path, int revision = 0) const;
    // The whole picture covering a box of the given logical size, cropped and with rounded corners.
    Q_INVOKABLE QUrl coverPictureUrl(const QString &path, const QSizeF &box, double cornerRadius,
                                     int revision = 0) const;
    // One part of the picture (0..1 of its width and height), at the size the image asks for.
    Q_INVOKABLE QUrl pictureRegionUrl(const QString &path, const QRectF &region, int revision = 0) const;
};
