// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/picturerequest.h"

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QThreadPool>

#include <atomic>

// Pictures for the screens, decoded off the UI thread at the size they are shown by the imaging
// library (imaging/picturedecoder.h: upright, huge PNG files streamed, a region on its own,
// which lets the compare viewer show a sharp part when zoomed in). Cover tiles get their
// rounded corners here.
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
