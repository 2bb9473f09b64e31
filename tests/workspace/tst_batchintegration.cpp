#include "fakes.h"
#include "platform/standarddirectories.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TemporaryDirectories : public StandardDirectories {
public:
    explicit TemporaryDirectories(const QString &root) : m_root(root) {
        for (const char *name : {"support", "temp", "downloads"}) {
            m_root.mkpath(name);
        }
    }
    QString applicationSupport() override { return m_root.filePath("support"); }
    QString temporary() override { return m_root.filePath("temp"); }
    std::optional<QString> downloads() override { return m_root.filePath("downloads"); }

private:
    QDir m_root;
};

// Soft colours: the engine on software Vulkan mangles saturated ones.
QString writePhoto(const QString &path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb(90 + 6 * x, 110 + 4 * y, 130));
        }
    }
    image.save(path);
    return path;
}

// The engine step as it stands: its failure text, or empty when it ran.
QCoro::Task<QString> engineFailure(QString input) {
    try {
        co_await NativeBridge::upscaleImage(input, ModelType::anime, 1);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    co_return QString();
}

} // namespace

// A whole batch through the real bridge and the reference engine, on tiny images.
class TestBatchIntegration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoImagesEndUpInTheOutputFolder() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        StandardDirectories::setInstance(std::make_shared<TemporaryDirectories>(root.path()));
        const QDir dir(root.path());
        const QString first = writePhoto(dir.filePath("first.png"), QSize(12, 12));
        const QString second = writePhoto(dir.filePath("second.png"), QSize(16, 10));

        if (QCoro::waitFor(engineFailure(dir.filePath("missing.png"))) ==
            QStringLiteral("Exception: Not implemented yet.")) {
            QSKIP("The engine bridge cannot upscale yet.");
        }

        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folder = dir.filePath("out");
        dir.mkpath("out");
        FileDialogService::setInstance(dialogs);

        UpscalerHomeScreenState state;
        state.setAttached(true);
        const QList<FileReference> files{FileReference::fromPath(first), FileReference::fromPath(second)};
        QCoro::waitFor(state.addImages(files));
        QCOMPARE(state.jobCount(), 2);
        QCoro::waitFor(state.chooseOutputFolder());
        state.selectScale(2);

        QCoro::waitFor(state.upscale());

        QVERIFY(!state.isUpscaling());
        for (UpscaleJob *job : state.jobs()->jobs()) {
            QVERIFY2(!job->hasError(), qPrintable(job->errorText()));
            QVERIFY(job->hasOutput());
            QCOMPARE(job->progress(), 1.0);
            QCOMPARE(QImageReader(*job->outputPath()).size(), QSize(job->width() * 2, job->height() * 2));
        }
        const QStringList saved = QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].startsWith("first"));
        QVERIFY(saved[1].startsWith("second"));
        QCOMPARE(QImageReader(QDir(dir.filePath("out")).filePath(saved[1])).size(), QSize(32, 20));

        FileDialogService::setInstance(nullptr);
        StandardDirectories::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestBatchIntegration)
#include "tst_batchintegration.moc"
