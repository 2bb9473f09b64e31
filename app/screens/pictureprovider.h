#pragma once

#include "screens/picturerequest.h"

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QThreadPool>

#include <atomic>

// Pictures for the screens, decoded off the UI thread at the size they are shown and turned
// upright by their orientation tag. PNG files (every result is one, and a 16x result can be
// 32000 x 24000) are streamed row by row while they are shrunk, so no decode ever holds the
// whole picture; a region is decoded on its own, which lets the compare viewer show a sharp
// part when zoomed in.
class PictureProvider : public QQuickAsyncImageProvider {
public:
    PictureProvider();
    ~PictureProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Decodes on the calling thread; fails with a PlatformError carrying the decoder's text.
    // requestedSize is in device pixels; a missing side is free. Never enlarges, except for
    // Cover, which fills its box exactly. Stops early once cancelled is set.
    static QImage decode(const PictureRequest &request, QSize requestedSize,
                         const std::atomic_bool *cancelled = nullptr);

    // Sides longer than this are never produced: no texture needs to be larger.
    static constexpr int largestSide = 8192;

private:
    // Decodes of huge files take seconds; two at a time keep the machine responsive.
    QThreadPool m_pool;
};
