// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"
#include "platform/syncwait.h"
#include "support/imagefixtures.h"
#include "support/memorypreferences.h"
#include "support/testsupport.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QImage>
#include <QImageReader>
#include <QTest>

// A whole batch through the real bridge and the reference engine, on tiny images.
class TestBatchIntegration : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;
private Q_SLOTS:
    // emplace() destroys the previous store before it builds the new one. The order matters, as
    // the old one's destructor clears the installed instance and would otherwise take out the new
    // store.
    void init() { m_preferences.emplace(); }

    void twoImagesEndUpInTheOutputFolder() {
        ScopedFakeDirectories directories;
        const QDir dir(directories.root());
        const QString first =
            fixtures::writeImage(dir.filePath("first.png"), fixtures::softGradient(QSize(12, 12)));
        // Not square, so a swapped width and height would show in the size checks.
        const QString second =
            fixtures::writeImage(dir.filePath("second.png"), fixtures::softGradient(QSize(16, 10)));

        // Has to be in place before chooseOutputFolder() asks for a folder; declared before the
        // state, it also outlives it.
        const ScopedOutputFolder out(dir);

        UpscalerHomeScreenState state;
        state.setAttached(true);
        const QList<FileReference> files{FileReference::fromPath(first), FileReference::fromPath(second)};
        waitForTask(state.addImages(files));
        QCOMPARE(state.jobCount(), 2);
        waitForTask(state.chooseOutputFolder());
        state.selectScale(2);

        waitForTask(state.upscale());

        QVERIFY(!state.isUpscaling());
        for (UpscaleJob *job : state.jobs()->jobs()) {
            QVERIFY2(!job->hasError(), qPrintable(job->errorText()));
            QVERIFY(job->hasOutput());
            QCOMPARE(job->progress(), 1.0);
            // This checks the engine's result that the job names; the copies in the output folder
            // are checked below.
            QCOMPARE(QImageReader(*job->outputPath()).size(), QSize(job->width() * 2, job->height() * 2));
        }
        const QStringList saved = QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(saved.size(), 2);
        // Sorting by name fixes which file comes first. Only the start is compared, leaving the
        // rest of the saved name open.
        QVERIFY(saved[0].startsWith("first"));
        QVERIFY(saved[1].startsWith("second"));
        // 16 x 10 at scale 2.
        QCOMPARE(QImageReader(QDir(dir.filePath("out")).filePath(saved[1])).size(), QSize(32, 20));
    }
};

// Runs with a QCoreApplication: the tasks get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestBatchIntegration)
#include "tst_batchintegration.moc"
