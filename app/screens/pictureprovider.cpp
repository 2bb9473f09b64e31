// libvips first: glib names a struct member "signals", which Qt defines as a keyword.
#include <vips/vips8>

#include "screens/pictureprovider.h"

#include "bridge/imagecodec.h"
#include "platform/errors.h"
#include "screens/pngstream.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using vips::VImage;

namespace {

// The size to fit into: missing sides are free, and nothing exceeds largestSide.
QSize boundsFor(QSize requested) {
    const int limit = PictureProvider::largestSide;
    return {requested.width() > 0 ? std::min(requested.width(), limit) : limit,
            requested.height() > 0 ? std::min(requested.height(), limit) : limit};
}

// Damaged files fail rather than show a picture whose lower part the decoder filled in.
constexpr VipsFailOn failOnDamage = VIPS_FAIL_ON_TRUNCATED;

VImage thumbnailOf(const QByteArray &path, QSize size, bool cover) {
    auto *options = VImage::option()->set("height", size.height())->set("fail_on", failOnDamage);
    if (cover) {
        options->set("crop", VIPS_INTERESTING_CENTRE)->set("size", VIPS_SIZE_BOTH);
    } else {
        options->set("size", VIPS_SIZE_DOWN);
    }
    return VImage::thumbnail(path.constData(), size.width(), options);
}

// Whole pixels around a region of a picture of the given size; a region already on pixel
// edges keeps them exactly.
QRect pixelsOf(const QRectF &region, QSize size) {
    constexpr double slack = 1e-6;
    const int width = size.width();
    const int height = size.height();
    const int left = std::clamp(int(std::floor(region.left() * width + slack)), 0, width - 1);
    const int top = std::clamp(int(std::floor(region.top() * height + slack)), 0, height - 1);
    const int right = std::clamp(int(std::ceil(region.right() * width - slack)), left + 1, width);
    const int bottom = std::clamp(int(std::ceil(region.bottom() * height - slack)), top + 1, height);
    return QRect(left, top, right - left, bottom - top);
}

// The middle part of a picture with the proportions of box.
QRect coverPixels(QSize picture, QSize box) {
    const double aspect = double(box.width()) / box.height();
    if (double(picture.width()) / picture.height() > aspect) {
        const int width = std::max(1, int(std::lround(picture.height() * aspect)));
        return QRect((picture.width() - width) / 2, 0, width, picture.height());
    }
    const int height = std::max(1, int(std::lround(picture.width() / aspect)));
    return QRect(0, (picture.height() - height) / 2, picture.width(), height);
}

VImage regionOf(const QByteArray &path, const QRectF &region, QSize bounds) {
    VImage image = VImage::new_from_file(
        path.constData(),
        VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", failOnDamage));
    const int orientation =
        image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
    if (orientation > 1 && orientation <= 8) {
        // Turning needs the whole picture; camera photos are small enough for that.
        image = VImage::new_from_file(
                    path.constData(),
                    VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", failOnDamage))
                    .autorot();
    }
    const QRect pixels = pixelsOf(region, QSize(image.width(), image.height()));
    VImage part = image.extract_area(pixels.x(), pixels.y(), pixels.width(), pixels.height());
    const double shrink =
        std::min(double(bounds.width()) / part.width(), double(bounds.height()) / part.height());
    if (shrink < 1.0) {
        part = part.resize(shrink);
    }
    return part;
}

void freeVipsMemory(void *memory) {
    g_free(memory);
}

// Eight-bit sRGB with or without alpha, as a QImage that owns the decoder's buffer.
QImage toQImage(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.bands() > 4) {
        image = image.extract_band(0, VImage::option()->set("n", 4));
    } else if (image.bands() == 2) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    const int bands = image.bands();
    if (bands != 3 && bands != 4) {
        throw PlatformError(QStringLiteral("Unsupported picture layout."));
    }
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    return QImage(static_cast<uchar *>(memory), image.width(), image.height(), image.width() * bands,
                  bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888, freeVipsMemory, memory);
}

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
    void deliver(const QImage &image, const QString &error) {
        m_image = image;
        m_error = error;
        Q_EMIT finished();
    }

private:
    std::shared_ptr<std::atomic_bool> m_cancelled;
    QImage m_image;
    QString m_error;
};

class PictureJob : public QRunnable {
public:
    PictureJob(PictureResponse *response, std::optional<PictureRequest> request, QSize requestedSize)
        : m_response(response), m_cancelled(response->cancelledFlag()), m_request(std::move(request)),
          m_requestedSize(requestedSize) {}

    void run() override {
        QImage image;
        QString error;
        if (m_cancelled->load()) {
            error = QStringLiteral("Cancelled");
        } else if (!m_request) {
            error = QStringLiteral("Not a picture address.");
        } else {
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
    m_pool.clear();
    m_pool.waitForDone();
}

QQuickImageResponse *PictureProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    auto *response = new PictureResponse;
    m_pool.start(new PictureJob(response, PictureRequest::fromId(id), requestedSize));
    return response;
}

QImage PictureProvider::decode(const PictureRequest &request, QSize requestedSize,
                               const std::atomic_bool *cancelled) {
    if (!QFileInfo(request.path).isFile()) {
        throw PlatformError(QStringLiteral("Cannot open file '%1'.").arg(request.path));
    }
    // The box, unless the image asked for its device-pixel size.
    const QSize coverSize =
        request.mode == PictureRequest::Mode::Cover
            ? (requestedSize.width() > 0 && requestedSize.height() > 0 ? boundsFor(requestedSize)
                                                                       : boundsFor(request.box.toSize()))
            : QSize();
    const double coverRadius = request.mode == PictureRequest::Mode::Cover
                                   ? request.cornerRadius * coverSize.width() / request.box.width()
                                   : 0;

    // PNG files, which all results are, are streamed: nothing of them is held but a row. The
    // whole picture (fit, cover) is read to its last row, so a file cut short fails; a zoomed
    // region stops below its part, as the whole picture has been shown (and checked) first.
    const std::optional<PngHeader> png = readPngHeader(request.path);
    if (png && !png->interlaced && png->orientation == 1) {
        switch (request.mode) {
        case PictureRequest::Mode::Fit:
            return readPngPart(request.path, QRect(QPoint(0, 0), png->size), boundsFor(requestedSize), false,
                               cancelled, true);
        case PictureRequest::Mode::Cover:
            return withRoundedCorners(readPngPart(request.path, coverPixels(png->size, coverSize), coverSize,
                                                  true, cancelled, true),
                                      coverRadius);
        case PictureRequest::Mode::Region:
            return readPngPart(request.path, pixelsOf(request.region, png->size), boundsFor(requestedSize),
                               false, cancelled);
        }
    }

    // Other files: libvips shrinks JPEG and WebP while decoding them.
    // Started the bridge's way: without the codec's operation cache, which keys loads by file
    // name and would serve a rewritten file's old pixels (and sizes) from memory.
    ImageCodec::ensureStarted();
    const QByteArray path = QFile::encodeName(request.path);
    try {
        switch (request.mode) {
        case PictureRequest::Mode::Fit:
            return toQImage(thumbnailOf(path, boundsFor(requestedSize), false));
        case PictureRequest::Mode::Cover:
            return withRoundedCorners(toQImage(thumbnailOf(path, coverSize, true)), coverRadius);
        case PictureRequest::Mode::Region:
            return toQImage(regionOf(path, request.region, boundsFor(requestedSize)));
        }
    } catch (const vips::VError &error) {
        vips_error_clear();
        throw PlatformError(QString::fromUtf8(error.what()).trimmed());
    }
    return {};
}

#include "pictureprovider.moc"
