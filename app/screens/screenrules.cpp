// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/screenrules.h"

#include "imaging/imagecodec.h"
#include "platform/assetbundle.h"
#include "screens/picturerequest.h"

#include <algorithm>
#include <cmath>

namespace {

// Works out the geometry and the image addresses the screens bind to; the class keeps no state of
// its own, so no call has to come before another. The pan methods start from panAxes(), which
// handles the two directions separately and bounds the inputs, so they agree on the area that can
// be panned over and on where the magnified box lies in it. The address methods fill a
// PictureRequest and wrap its id with providerUrl().
constexpr double wheelPixelsPerNotch = 40.0;
constexpr double wheelPixelsPerE = 200.0;
constexpr double logoCornerRadius = 10.0;
constexpr double logoSize = 40.0;

// One side of the viewer's pan: the view's length, the fitted picture's and the zoom.
struct PanAxis {
    double view;
    double picture;
    double zoom;

    double zoomedPicture() const { return picture * zoom; }
    // Never less than the view, so the upper bound in clamp() cannot fall below 0, which
    // std::clamp requires.
    double area() const { return std::max(view, zoomedPicture()); }
    // The picture is centred in the box, and the magnified picture in the area when it is
    // the shorter of the two.
    double boxOrigin() const { return (area() - zoomedPicture()) / 2 - (view - picture) * zoom / 2; }
    double clamp(double pan) const { return std::isnan(pan) ? 0.0 : std::clamp(pan, 0.0, area() - view); }
};

// The axes of a pan with sane inputs: a picture of no size, or larger than the view (a rounding
// step of the fit), is as large as the view; a zoom out of range is kept within 1..8.
std::pair<PanAxis, PanAxis> panAxes(const QSizeF &view, const QSizeF &picture, double zoom) {
    // std::clamp would hand NaN through, hence the test. The result is at least 1, so the
    // divisions by zoom further down cannot meet 0.
    const double z = std::isnan(zoom) ? ScreenRules::zoomMinimum
                                      : std::clamp(zoom, ScreenRules::zoomMinimum, ScreenRules::zoomMaximum);
    // With 0.0 as the first argument, std::max also turns NaN into 0.
    const double w = std::max(0.0, view.width());
    const double h = std::max(0.0, view.height());
    const bool known = picture.width() > 0 && picture.height() > 0;
    return {PanAxis{w, known ? std::min(picture.width(), w) : w, z},
            PanAxis{h, known ? std::min(picture.height(), h) : h, z}};
}

QUrl providerUrl(const QString &provider, const QString &id) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(provider);
    url.setPath(QLatin1Char('/') + id);
    return url;
}

} // namespace

QUrl ScreenRules::logoUrl() const {
    return coverPictureUrl(AssetBundle::baseDir() + QStringLiteral("/assets/branding/cv_logo.png"),
                           QSizeF(logoSize, logoSize), logoCornerRadius);
}

bool ScreenRules::isWide(double width) const {
    return width >= wideLayoutWidth;
}

double ScreenRules::tileProgress(UpscaleJob::State state, double progress) const {
    if (state == UpscaleJob::Failed || std::isnan(progress)) {
        return 0.0;
    }
    return std::clamp(progress, 0.0, 1.0);
}

double ScreenRules::sliderValue(int scale) const {
    return double(std::clamp(scale, scaleMinimum, scaleMaximum));
}

int ScreenRules::sliderScale(double reported) const {
    if (std::isnan(reported)) {
        return scaleMinimum;
    }
    // std::round rounds halves away from zero; clamping first keeps huge values in int range.
    const double rounded =
        std::round(std::clamp(reported, double(scaleMinimum) - 1, double(scaleMaximum) + 1));
    // The value may still be one step outside: 16.7 passes the first clamp, rounds to 17 and
    // becomes 16 here.
    return std::clamp(int(rounded), scaleMinimum, scaleMaximum);
}

double ScreenRules::splitAt(double x, double width) const {
    // Written as a negation so that a NaN width also ends here and gets the middle.
    if (!(width > 0) || std::isnan(x)) {
        return 0.5;
    }
    return std::clamp(x / width, splitMinimum, splitMaximum);
}

double ScreenRules::zoomAfterWheel(double zoom, double angleDeltaY, double pixelDeltaY) const {
    // A pixel delta wins over the angle. One notch of 120 gives 40 pixels and a factor of
    // exp(0.2), about 1.22; the same turn back undoes it unless a limit was hit.
    const double pixels = pixelDeltaY != 0 ? pixelDeltaY : angleDeltaY / 120.0 * wheelPixelsPerNotch;
    return clampZoom(zoom * std::exp(pixels / wheelPixelsPerE));
}

double ScreenRules::zoomAfterKey(double zoom, int steps) const {
    // Each step multiplies by the square root of 2, so two steps take zoom 1 to 2.
    return clampZoom(zoom * std::pow(std::sqrt(2.0), steps));
}

double ScreenRules::clampZoom(double zoom) const {
    if (std::isnan(zoom)) {
        return zoomMinimum;
    }
    return std::clamp(zoom, zoomMinimum, zoomMaximum);
}

bool ScreenRules::isOnSplit(double x, double split, double width, double zoom) const {
    // The distance is measured in the unmagnified box and scaled to the screen: with width 800,
    // split 0.5 and zoom 4, a press at 405 is 20 pixels off and counts, one at 407 is 28 off and
    // does not.
    return std::abs(x - split * width) * clampZoom(zoom) <= splitGrabReach;
}

QSizeF ScreenRules::panArea(const QSizeF &view, const QSizeF &picture, double zoom) const {
    const auto [x, y] = panAxes(view, picture, zoom);
    return {x.area(), y.area()};
}

// Negative where the magnified box reaches beyond the area. For a view 1000 wide and a picture
// fitted to 500, zoom 1.5 gives an area of 1000 and an origin of -250; zoom 4 gives 2000 and
// -1000.
QPointF ScreenRules::zoomedBoxOrigin(const QSizeF &view, const QSizeF &picture, double zoom) const {
    const auto [x, y] = panAxes(view, picture, zoom);
    return {x.boxOrigin(), y.boxOrigin()};
}

QPointF ScreenRules::clampPan(const QPointF &pan, const QSizeF &view, const QSizeF &picture,
                              double zoom) const {
    const auto [x, y] = panAxes(view, picture, zoom);
    return {x.clamp(pan.x()), y.clamp(pan.y())};
}

QPointF ScreenRules::panAfterZoom(const QPointF &pan, const QPointF &anchor, const QSizeF &view,
                                  const QSizeF &picture, double zoom, double newZoom) const {
    const auto [oldX, oldY] = panAxes(view, picture, zoom);
    const auto [newX, newY] = panAxes(view, picture, newZoom);
    // The point of the box under the anchor, and where it lies magnified by the new zoom.
    const auto keep = [](const PanAxis &from, const PanAxis &to, double at, double anchored) {
        // Pan plus anchor is a point of the area; taking off the origin and dividing by the zoom
        // gives the point of the box. For a side of 1000 filled by the picture, pan 0, anchor 300
        // and zoom 1 to 2, that point is 300 and the new pan is 600 - 300 = 300.
        const double boxPoint = (from.clamp(at) + anchored - from.boxOrigin()) / from.zoom;
        // The bounds win over the anchor: back at zoom 1 the area equals the view, so the pan
        // returns to 0.
        return to.clamp(to.boxOrigin() + boxPoint * to.zoom - anchored);
    };
    return {keep(oldX, newX, pan.x(), anchor.x()), keep(oldY, newY, pan.y(), anchor.y())};
}

QPointF ScreenRules::viewPointOf(const QPointF &boxPoint, const QSizeF &view, const QSizeF &picture,
                                 double zoom, const QPointF &pan) const {
    const auto [x, y] = panAxes(view, picture, zoom);
    return {x.boxOrigin() + boxPoint.x() * x.zoom - pan.x(), y.boxOrigin() + boxPoint.y() * y.zoom - pan.y()};
}

// Undoes viewPointOf() for the view's edges, with the pan used as given: for a side of 1000 filled
// by the picture, zoom 2 and pan 300, the part starts at 150 and is 500 long.
QRectF ScreenRules::visibleBoxPart(const QSizeF &view, const QSizeF &picture, double zoom,
                                   const QPointF &pan) const {
    const auto [x, y] = panAxes(view, picture, zoom);
    return {(pan.x() - x.boxOrigin()) / x.zoom, (pan.y() - y.boxOrigin()) / y.zoom, x.view / x.zoom,
            y.view / y.zoom};
}

QRectF ScreenRules::pictureRegion(const QRectF &painted, const QRectF &visible,
                                  const QSize &pictureSize) const {
    if (painted.isEmpty()) {
        return {};
    }
    const QRectF inside = painted.intersected(visible);
    if (inside.isEmpty()) {
        return {};
    }
    QRectF region((inside.x() - painted.x()) / painted.width(), (inside.y() - painted.y()) / painted.height(),
                  inside.width() / painted.width(), inside.height() / painted.height());
    region = region.intersected(QRectF(0, 0, 1, 1));
    if (pictureSize.isEmpty() || region.isEmpty()) {
        return region;
    }
    const double w = pictureSize.width();
    const double h = pictureSize.height();
    // The start rounds down and the end up, so partly visible pixels are kept: 0.123 to 0.456 of
    // 100 pixels becomes 12 to 46, returned as 0.12 with width 0.34.
    const double left = std::floor(region.left() * w);
    const double top = std::floor(region.top() * h);
    const double right = std::ceil(region.right() * w);
    const double bottom = std::ceil(region.bottom() * h);
    return {left / w, top / h, (right - left) / w, (bottom - top) / h};
}

QSize ScreenRules::uprightSize(const QString &path) const {
    if (path.isEmpty()) {
        return {};
    }
    return ImageCodec::uprightHeaderSize(path);
}

QSize ScreenRules::decodeSize(double width, double height) const {
    if (!(width > 0) || !(height > 0)) {
        return {};
    }
    constexpr double step = 128.0;
    // 1000 by 300 becomes 1024 by 384; a side that is already a multiple of 128 stays.
    return {int(std::ceil(width / step) * step), int(std::ceil(height / step) * step)};
}

QUrl ScreenRules::pictureUrl(const QString &path, int revision) const {
    if (path.isEmpty()) {
        return {};
    }
    PictureRequest request;
    request.path = path;
    // A negative revision counts as 0, for which toId() adds no suffix.
    request.revision = std::max(0, revision);
    return providerUrl(QStringLiteral("picture"), request.toId());
}

QUrl ScreenRules::coverPictureUrl(const QString &path, const QSizeF &box, double cornerRadius,
                                  int revision) const {
    if (path.isEmpty() || box.isEmpty()) {
        return {};
    }
    PictureRequest request;
    request.mode = PictureRequest::Mode::Cover;
    request.path = path;
    request.revision = std::max(0, revision);
    request.box = box;
    // fromId() refuses a negative radius, so it becomes 0 here.
    request.cornerRadius = std::max(0.0, cornerRadius);
    return providerUrl(QStringLiteral("picture"), request.toId());
}

QUrl ScreenRules::pictureRegionUrl(const QString &path, const QRectF &region, int revision) const {
    if (path.isEmpty() || region.isEmpty()) {
        return {};
    }
    PictureRequest request;
    request.mode = PictureRequest::Mode::Region;
    request.path = path;
    request.revision = std::max(0, revision);
    // An overhanging region is cut, since fromId() refuses one that leaves the picture: x 0.9 with
    // width 0.2 keeps a width of 0.1.
    request.region = region.intersected(QRectF(0, 0, 1, 1));
    return providerUrl(QStringLiteral("picture"), request.toId());
}
