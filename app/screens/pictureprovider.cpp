// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/pictureprovider.h"

#include "imaging/picturedecoder.h"
#include "platform/errors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The size to fit into: missing sides are free, and nothing exceeds largestSide.
QSize boundsFor(QSize requested) {
    // A free side becomes the limit instead of zero: a request of 400 x 0 gives bounds of 400 x
    // 8192, so the width alone decides.
    const int limit = PictureProvider::largestSide;
    return {requested.width() > 0 ? std::min(requested.width(), limit) : limit,
            requested.height() > 0 ? std::min(requested.height(), limit) : limit};
}

// The radius is in pixels of the image, not logical ones. With no radius the image is returned as
// it is, which saves a second buffer and a paint.
QImage withRoundedCorners(const QImage &image, double radius) {
    if (radius <= 0) {
        return image;
    }
    QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), radius, radius);
    painter.setClipPath(outline);
    painter.drawImage(0, 0, image);
    return rounded;
}

// Carries one result from a worker to the engine. The worker touches just the shared flag
// directly; the image and error are set through deliver() on the response's own thread, so they
// need no lock.
class PictureResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    PictureResponse() : m_cancelled(std::make_shared<std::atomic_bool>(false)) {}

    std::shared_ptr<std::atomic_bool> cancelledFlag() const { return m_cancelled; }

    QQuickTextureFactory *textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { m_cancelled->store(true); }

public Q_SLOTS:
    // The fields are set before finished(), because the engine reads the error and the texture in
    // answer to that signal.
    void deliver(const QImage &image, const QString &error) {
        m_image = image;
        m_error = error;
        Q_EMIT finished();
    }

private:
    // Shared with the job, so the flag stays valid for a running decoder even after the response
    // has been deleted.
    std::shared_ptr<std::atomic_bool> m_cancelled;
    QImage m_image;
    QString m_error;
};

class PictureJob : public QRunnable {
public:
    // The flag is fetched here, while the response is certain to exist, so run() does not have to
    // read it through the response.
    PictureJob(PictureResponse *response, std::optional<PictureRequest> request, QSize requestedSize)
        : m_response(response), m_cancelled(response->cancelledFlag()), m_request(std::move(request)),
          m_requestedSize(requestedSize) {}

    void run() override {
        QImage image;
        QString error;
        // A job cancelled while it waited in the queue skips the decode but still delivers, since
        // the engine needs finished() to clean up a cancelled response.
        if (m_cancelled->load()) {
            error = QStringLiteral("Cancelled");
        } else if (!m_request) {
            error = QStringLiteral("Not a picture address.");
        } else {
            // A failed decode must become text here: the thread pool does not support exceptions
            // leaving run().
            try {
                image = PictureProvider::decode(*m_request, m_requestedSize, m_cancelled.get());
            } catch (const std::exception &e) {
                error = errorText(e);
            }
        }
        // Queued to the response's thread; dropped if the response is gone by then.
        QMetaObject::invokeMethod(m_response, "deliver", Qt::QueuedConnection, Q_ARG(QImage, image),
                                  Q_ARG(QString, error));
    }

private:
    QPointer<PictureResponse> m_response;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    std::optional<PictureRequest> m_request;
    QSize m_requestedSize;
};

} // namespace

PictureProvider::PictureProvider() {
    m_pool.setMaxThreadCount(2);
}

PictureProvider::~PictureProvider() {
    // Drops the jobs that have not started first, so the wait below lasts just for those already
    // decoding.
    m_pool.clear();
    m_pool.waitForDone();
}

// An id that cannot be parsed also becomes a job, so its error arrives later through finished()
// like other failures. The pool deletes the job after it has run; the engine takes over the
// response.
QQuickImageResponse *PictureProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    auto *response = new PictureResponse;
    m_pool.start(new PictureJob(response, PictureRequest::fromId(id), requestedSize));
    return response;
}

QImage PictureProvider::decode(const PictureRequest &request, QSize requestedSize,
                               const std::atomic_bool *cancelled) {
    switch (request.mode) {
    case PictureRequest::Mode::Fit:
        return PictureDecoder::fit(request.path, boundsFor(requestedSize), cancelled);
    case PictureRequest::Mode::Cover: {
        // The box, unless the image asked for its device-pixel size.
        const QSize coverSize = requestedSize.width() > 0 && requestedSize.height() > 0
                                    ? boundsFor(requestedSize)
                                    : boundsFor(request.box.toSize());
        // Scales the radius from logical to image pixels. A box 200 wide with radius 12, requested
        // at 400 pixels, gives 12 * 400 / 200 = 24. The box width must not be zero, which fromId()
        // ensures for parsed requests.
        const double coverRadius = request.cornerRadius * coverSize.width() / request.box.width();
        return withRoundedCorners(PictureDecoder::cover(request.path, coverSize, cancelled), coverRadius);
    }
    case PictureRequest::Mode::Region:
        return PictureDecoder::region(request.path, request.region, boundsFor(requestedSize), cancelled);
    }
    return {};
}

#include "pictureprovider.moc"
