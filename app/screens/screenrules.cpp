// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/screenrules.h"

#include "imaging/imagecodec.h"
#include "platform/assetbundle.h"
#include "screens/picturerequest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double wheelPixelsPerNotch = 40.0;
constexpr double wheelPixelsPerE = 200.0;
constexpr double logoCornerRadius = 10.0;
constexpr double logoSize = 40.0;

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
    // NaN is caught here because std::clamp would hand it back unchanged.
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
    // The wider range above can round to 0 or 17, so the result is clamped again: a reported 40
    // becomes 17, then 16.
    return std::clamp(int(rounded), scaleMinimum, scaleMaximum);
}

double ScreenRules::splitAt(double x, double width) const {
    // Written as a negation so that a NaN width is caught along with zero and negative ones; the
    // split then falls in the middle.
    if (!(width > 0) || std::isnan(x)) {
        return 0.5;
    }
    return std::clamp(x / width, splitMinimum, splitMaximum);
}

double ScreenRules::zoomAfterWheel(double zoom, double angleDeltaY, double pixelDeltaY) const {
    // Pixels win when both are reported. One notch of 120 counts as 40 pixels and zooms by
    // exp(0.2), about 1.22; an equal turn back undoes it unless a limit was hit.
    const double pixels = pixelDeltaY != 0 ? pixelDeltaY : angleDeltaY / 120.0 * wheelPixelsPerNotch;
    return clampZoom(zoom * std::exp(pixels / wheelPixelsPerE));
}

double ScreenRules::zoomAfterKey(double zoom, int steps) const {
    // Negative steps divide by the same factor, so two presses take 1 to 2 and two opposite ones
    // take it back.
    return clampZoom(zoom * std::pow(std::sqrt(2.0), steps));
}

double ScreenRules::clampZoom(double zoom) const {
    if (std::isnan(zoom)) {
        return zoomMinimum;
    }
    return std::clamp(zoom, zoomMinimum, zoomMaximum);
}

// Both rectangles must share one coordinate system. A box painted from x = -100, 400 wide and
// visible from 0 to 200, gives x = 0.25 and width 0.5.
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
    // Trims what floating-point division may leave just outside 0..1, so the pixel edges below
    // stay within the picture.
    region = region.intersected(QRectF(0, 0, 1, 1));
    if (pictureSize.isEmpty() || region.isEmpty()) {
        return region;
    }
    const double w = pictureSize.width();
    const double h = pictureSize.height();
    // Left and top round down, right and bottom up, so no visible pixel is lost. On a picture 10
    // pixels wide, 0.25 to 0.75 becomes pixels 2 to 8, that is x = 0.2 and width 0.6.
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
    // The negated tests also turn away NaN, which must not reach the conversion to int.
    if (!(width > 0) || !(height > 0)) {
        return {};
    }
    constexpr double step = 128.0;
    // Always rounds up: a width of 128 stays 128, while 129 and 256 both give 256.
    return {int(std::ceil(width / step) * step), int(std::ceil(height / step) * step)};
}

QUrl ScreenRules::pictureUrl(const QString &path) const {
    if (path.isEmpty()) {
        return {};
    }
    // The mode is left at PictureRequest's default; the two functions below choose theirs.
    PictureRequest request;
    request.path = path;
    return providerUrl(QStringLiteral("picture"), request.toId());
}

QUrl ScreenRules::coverPictureUrl(const QString &path, const QSizeF &box, double cornerRadius) const {
    if (path.isEmpty() || box.isEmpty()) {
        return {};
    }
    PictureRequest request;
    request.mode = PictureRequest::Mode::Cover;
    request.path = path;
    request.box = box;
    // A negative radius means square corners.
    request.cornerRadius = std::max(0.0, cornerRadius);
    return providerUrl(QStringLiteral("picture"), request.toId());
}

QUrl ScreenRules::pictureRegionUrl(const QString &path, const QRectF &region) const {
    if (path.isEmpty() || region.isEmpty()) {
        return {};
    }
    PictureRequest request;
    request.mode = PictureRequest::Mode::Region;
    request.path = path;
    request.region = region.intersected(QRectF(0, 0, 1, 1));
    return providerUrl(QStringLiteral("picture"), request.toId());
}
