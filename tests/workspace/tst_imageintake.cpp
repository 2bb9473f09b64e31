// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"
#include "platform/noticeservice.h"
#include "platform/syncwait.h"
#include "statespy.h"
#include "support/imagefixtures.h"
#include "support/memorypreferences.h"
#include "translations/translations.h"
#include "workspace/imageintake.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace {

// Names only, in queue order with the folders dropped, so two jobs from different folders can look
// alike here. A test that has to tell them apart compares UpscaleJob::file() instead.
QStringList paths(const UpscalerHomeScreenState &state) {
    QStringList result;
    for (UpscaleJob *job : state.jobs()->jobs()) {
        result << QFileInfo(job->file()).fileName();
    }
    return result;
}

// Only joins each name to the folder and keeps the order. The names need not exist on disk: tests
// pass "missing.png" through here to get a reference that cannot be read.
QList<FileReference> references(const QDir &dir, const QStringList &names) {
    QList<FileReference> result;
    for (const QString &name : names) {
        result << FileReference::fromPath(dir.filePath(name));
    }
    return result;
}

// Keeps every thread of the global pool busy until released, so that background decoding is
// certainly still in flight while a test changes the state under it.
class PoolHold {
public:
    // Starts one blocking task per pool thread and returns only when all of them are running. With
    // 8 threads, 8 tasks each release m_started once and acquire(8) waits for the last. A thread
    // still busy with other work delays the return until it is free, so two holds at once would
    // wait on each other.
    PoolHold() {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i) {
            // The semaphores are captured as shared pointers by value: a worker may still be
            // leaving acquire() after the hold itself has been destroyed.
            pool->start([started = m_started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        }
        m_started->acquire(m_threads);
    }
    // A failing check returns from the test early; releasing here keeps the pool threads from
    // staying blocked for the tests that follow.
    ~PoolHold() { release(); }
    // May be called more than once. The count drops to zero after the first call, so the release
    // by the destructor then adds no permits.
    void release() {
        m_gate->release(m_threads);
        m_threads = 0;
    }

private:
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_threads = 0;
};

} // namespace

// Exercises how image files get into the upscaler's queue and what becomes of them there.
// initTestCase() writes a set of good and broken sample files once, and the tests measure them
// directly or hand them to a state by adding, dropping or picking. stateWith() supplies that
// state, already attached and with its queue filled. The intake calls are coroutines:
// waitForTask() runs one to its end, while tests about overlap, questions or a vanishing screen
// keep the task and act before it finishes.
class TestImageIntake : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;

    // One folder for the whole run. Files written by one test are still there in the next, so a
    // test that depends on a file's content writes it itself or uses one from initTestCase().
    QTemporaryDir m_dir;
    QDir dir() const { return QDir(m_dir.path()); }

    // A state showing on a screen, with a queue of the named PNGs.
    std::unique_ptr<UpscalerHomeScreenState> stateWith(const QStringList &names) {
        // Must be attached before anything is added, since a detached state drops what it is
        // given, as detachedOrGoneStateIsLeftAlone() checks.
        auto state = std::make_unique<UpscalerHomeScreenState>();
        state->setAttached(true);
        for (const QString &name : names) {
            fixtures::png(dir(), name);
        }
        // Waits until the images are measured and queued, so callers start from a settled queue,
        // and a spy they create afterwards sees none of this setup. An empty list of names gives
        // an empty queue.
        waitForTask(state->addImages(references(dir(), names)));
        return state;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row. emplace()
    // destroys the previous preferences before it builds the new ones.
    void init() { m_preferences.emplace(); }

    void initTestCase() {
        // The notices' English plural forms ("1 file", "2 files").
        Translations::install(*QCoreApplication::instance(), QLocale(QLocale::English));
        QVERIFY(m_dir.isValid());
        fixtures::png(dir(), "a.png");
        writeFile(dir().filePath("b.jpg"), fixtures::encoded(fixtures::flat(QSize(40, 30)), "JPEG"));
        writeFile(dir().filePath("c.webp"), fixtures::encoded(fixtures::flat(QSize(16, 24)), "WEBP"));
        // Stored 30 wide and 20 high with an orientation tag, so it has to measure as 20x30.
        writeFile(dir().filePath("rotated.jpg"),
                  fixtures::encodedByVips(fixtures::flat(QSize(30, 20)), ".jpg", 6));
        // The name passes the extension filter but the content is no image at all, which gives a
        // different refusal than a damaged image does.
        writeFile(dir().filePath("garbage.png"), QByteArray(300, 'x'));
        const QByteArray png = fixtures::encoded(fixtures::flat(QSize(64, 64), Qt::red), "PNG");
        // Half of a real PNG: the start still identifies the format while the rest of the data is
        // gone, so it is reported as damaged and not as a foreign file.
        writeFile(dir().filePath("truncated.png"), png.left(png.size() / 2));
        writeFile(dir().filePath("empty.png"), QByteArray());
        writeFile(dir().filePath("notes.txt"), "text");
        // A folder whose name ends like an image: it passes a check of the name alone and has to
        // fail when it is measured.
        dir().mkdir("folder.png");
    }

    // Only the text of the path is judged, by its last ending and without regard to case. None of
    // these paths has to exist, which is why a folder called folder.png is accepted here.
    void hasImageExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("jpg") << "/p/a.jpg" << true;
        QTest::newRow("upper case") << "/p/PHOTO.JPG" << true;
        QTest::newRow("jpeg") << "/p/a.jpeg" << true;
        QTest::newRow("png mixed case") << "/p/a.Png" << true;
        QTest::newRow("webp") << "/p/a.webp" << true;
        QTest::newRow("double ending") << "/p/photo.jpg.txt" << false;
        QTest::newRow("gif") << "/p/a.gif" << false;
        QTest::newRow("no dot") << "/p/jpg" << false;
        QTest::newRow("folder named like an image") << "/p/folder.png" << true;
    }

    void hasImageExtension() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        // The leading :: is needed because this test slot has the same name and would hide the
        // free function.
        QCOMPARE(::hasImageExtension(path), accepted);
    }

    void measure_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("expected"); // invalid: the file fails
        QTest::newRow("png") << "a.png" << QSize(12, 8);
        QTest::newRow("jpeg") << "b.jpg" << QSize(40, 30);
        QTest::newRow("webp") << "c.webp" << QSize(16, 24);
        QTest::newRow("orientation tag turns the size upright") << "rotated.jpg" << QSize(20, 30);
        // A default QSize is -1 by -1 and so invalid, which is how measure() recognises the rows
        // that must throw.
        QTest::newRow("garbage") << "garbage.png" << QSize();
        QTest::newRow("truncated png") << "truncated.png" << QSize();
        QTest::newRow("empty file") << "empty.png" << QSize();
        QTest::newRow("missing file") << "missing.png" << QSize();
        QTest::newRow("folder") << "folder.png" << QSize();
    }

    void measure() {
        QFETCH(QString, name);
        QFETCH(QSize, expected);
        const FileReference file = FileReference::fromPath(dir().filePath(name));
        if (expected.isValid()) {
            QCOMPARE(waitForTask(measureImage(file)), expected);
        } else {
            // Exceptions derived from AppError count as well. Here the task is expected to fail by
            // throwing, and waitForTask() has to pass that exception on to the caller.
            QVERIFY_THROWS_EXCEPTION(AppError, waitForTask(measureImage(file)));
        }
    }

    void measureUsesBytesAlreadyInMemory() {
        // The path leads nowhere, so reading from disk would fail: a size can only come from the
        // bytes in the reference. The orientation tag has to be honoured on this route too,
        // turning 30x20 into 20x30.
        const FileReference inMemory{QStringLiteral("/nowhere/picked.jpg"),
                                     fixtures::encodedByVips(fixtures::flat(QSize(30, 20)), ".jpg", 6)};
        QCOMPARE(waitForTask(measureImage(inMemory)), QSize(20, 30));
    }

    // Damage is found by decoding every byte (shrunk while decoding), also for big files and for
    // bytes already in memory; blemishes that lose no pixel are taken.
    void damagedFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("harmless");
        // Both sample lists share one table; the flag decides whether the test below expects a
        // size or an exception.
        for (const fixtures::DamagedSample &sample : fixtures::damagedSamples()) {
            QTest::newRow(sample.name) << sample.bytes << false;
        }
        for (const fixtures::DamagedSample &sample : fixtures::harmlessSamples()) {
            QTest::newRow(sample.name) << sample.bytes << true;
        }
    }
    void damagedFilesAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, harmless);
        // The ending .img is not an image ending, so the format has to be found from the content.
        // Each row overwrites the file of the row before.
        const QString path = writeFile(dir().filePath("sample.img"), bytes);
        // Each sample is measured twice, first read from disk and then from bytes already in
        // memory, and both routes must come to the same verdict.
        for (const FileReference &file : {FileReference::fromPath(path), FileReference{path, bytes}}) {
            if (harmless) {
                QVERIFY(waitForTask(measureImage(file)).isValid());
            } else {
                QVERIFY_THROWS_EXCEPTION(Exception, waitForTask(measureImage(file)));
            }
        }
    }

    // An EXIF directory offset that wraps around in 32 bits: taken as a plain picture.
    void hostileExifOffsetIsHarmless() {
        // The offset is two short of 2^32, so adding even 4 to it in 32 bits gives 2, which looks
        // like a valid position near the start. The picture must still measure as its plain 4x4.
        const QString path =
            writeFile(dir().filePath("hostile.png"), fixtures::pngWithExifOffset(0xFFFFFFFE));
        QCOMPARE(waitForTask(measureImage(FileReference::fromPath(path))), QSize(4, 4));
    }

    void missingFileKeepsTheSystemsText() {
        // Caught by hand because the text matters here and not just the type. The QFAIL covers the
        // case that nothing is thrown at all.
        try {
            waitForTask(measureImage(FileReference::fromPath(dir().filePath("missing.png"))));
            QFAIL("a missing file was measured");
        } catch (const PlatformError &error) {
            // The system's wording arrives bare, without a prefix or the path; the notice for an
            // unreadable file later puts this same text in parentheses after the file name.
            QCOMPARE(error.text(), QStringLiteral("No such file or directory"));
        }
    }

#ifndef Q_OS_WIN
    // A name from an old archive in another encoding reaches the app (dropped, picked or on
    // the command line) with its bad bytes replaced, so it cannot be opened: the refusal says
    // why instead of claiming that the file is missing. A long name is no problem.
    void namesThatAreNotUtf8AreNamedAsSuch() {
        // The bytes FF and FE never occur in valid UTF-8, so the name on disk cannot survive the
        // conversion to a QString.
        const RawNamedFile raw(fixtures::png(dir(), "to-rename.png"), "holiday-\xff\xfe.png");
        QVERIFY(raw.exists());
        // As a file manager hands it over in a drop: a file URL with the bytes percent-encoded.
        const QByteArray rawPath = QFile::encodeName(dir().path()) + "/holiday-\xff\xfe.png";
        // The slash is excluded from the encoding so that the path keeps its folders, while the
        // bad bytes travel as %FF%FE. toLocalFile() then decodes them with replacement characters,
        // and the result no longer names the file on disk.
        const QString path = QUrl::fromEncoded("file://" + rawPath.toPercentEncoding("/")).toLocalFile();
        QCOMPARE(path, raw.path());
        try {
            waitForTask(measureImage(FileReference::fromPath(path)));
            QFAIL("a name that is not UTF-8 was measured");
        } catch (const AppError &error) {
            QCOMPARE(error.text(), "Exception: Could not decode " + path +
                                       ": the file name is not valid UTF-8; rename the file");
        }
        // 236 letters and the 4 of ".png" make 240 characters, long but within the 255 bytes that
        // common file systems allow for a name.
        const QString longName = fixtures::png(dir(), QString(236, 'a') + ".png");
        QVERIFY(!waitForTask(measureImage(FileReference::fromPath(longName))).isEmpty());
    }
#endif

    void addImagesAppendsAndSelectsTheFirstNewJob() {
        auto state = stateWith({"q1.png", "q2.png"});
        // Moves the selection away from the first job, so that the jump to index 2, the first of
        // the new jobs, is a real change.
        state->selectJob(1);
        // Created after the setup, so the counts cover the one addImages() call below.
        StateSpy spy(state.get());
        waitForTask(state->addImages(references(dir(), {"b.jpg", "rotated.jpg"})));
        QCOMPARE(paths(*state), QStringList({"q1.png", "q2.png", "b.jpg", "rotated.jpg"}));
        QCOMPARE(state->selectedIndex(), 2);
        QCOMPARE(state->selectedJob()->width(), 40);
        QCOMPARE(state->jobs()->get(3)->width(), 20); // upright
        QCOMPARE(state->jobs()->get(3)->progress(), 0.0);
        QVERIFY(!state->jobs()->get(3)->hasOutput() && !state->jobs()->get(3)->hasError());
        // Two images are added yet each signal comes once: the batch has to enter the queue in one
        // step, not job by job.
        QCOMPARE(spy.counts(), SignalCounts({{"jobCountChanged", 1},
                                             {"selectedIndexChanged", 1},
                                             {"selectedJobChanged", 1},
                                             {"selectedResolutionChanged", 1}, // ~8s before and after
                                             {"currentPositionChanged", 1},
                                             {"statusTextChanged", 1}}));
    }

    // One dropped image takes the place of the whole queue. Five jobs become one, the selection
    // goes from 3 to 0, and listeners are still told only once, without seeing an empty queue in
    // between.
    void singleDropReplacesTheQueue() {
        auto state = stateWith({"q1.png", "q2.png", "q3.png", "q4.png", "q5.png"});
        state->selectJob(3);
        StateSpy spy(state.get());
        fixtures::png(dir(), "single.png", QSize(30, 10));
        waitForTask(state->addDroppedFiles(references(dir(), {"single.png"})));
        QCOMPARE(paths(*state), QStringList({"single.png"}));
        QCOMPARE(state->selectedIndex(), 0);
        QCOMPARE(state->selectedJob(), state->jobs()->get(0));
        QCOMPARE(spy.counts(), SignalCounts({{"jobCountChanged", 1},
                                             {"selectedIndexChanged", 1},
                                             {"selectedJobChanged", 1},
                                             {"selectedResolutionChanged", 1},
                                             {"currentPositionChanged", 1},
                                             {"statusTextChanged", 1}}));
    }

    // With more than one image in the drop, the queue is kept and the images go behind it in the
    // order they were dropped. The text file is left out, and the selection lands on index 2, the
    // first new job.
    void severalDroppedImagesAreAppended() {
        auto state = stateWith({"q1.png", "q2.png"});
        waitForTask(state->addDroppedFiles(references(dir(), {"b.jpg", "notes.txt", "a.png", "c.webp"})));
        QCOMPARE(paths(*state), QStringList({"q1.png", "q2.png", "b.jpg", "a.png", "c.webp"}));
        QCOMPARE(state->selectedIndex(), 2);
    }

    void dropFiltersByNameIgnoringCase_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("PHOTO.JPG") << "PHOTO.JPG" << true;
        QTest::newRow("photo.jpg.txt") << "photo.jpg.txt" << false;
    }

    // Both rows write a valid JPEG, so only the name can make the difference. An accepted file is
    // a single image and replaces the queue; a refused one leaves both old jobs in place.
    void dropFiltersByNameIgnoringCase() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        writeFile(dir().filePath(name), fixtures::encoded(fixtures::flat(QSize(10, 10)), "JPEG"));
        auto state = stateWith({"q1.png", "q2.png"});
        waitForTask(state->addDroppedFiles(references(dir(), {name})));
        QCOMPARE(paths(*state), accepted ? QStringList({name}) : QStringList({"q1.png", "q2.png"}));
    }

    // A file that cannot be added is named in a notice with why; the others are added as
    // usual. A long list names the first few.
    void refusedFilesAreNamedAndTheRestAdded_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("queue"); // after the drop, which starts with q1.png
        QTest::addColumn<QString>("notice");
        // The two refusals have different causes, the content of one and the name of the other,
        // yet they share a notice and are listed in the order they were dropped.
        QTest::newRow("damaged and not an image by its name")
            << QStringList{"a.png", "truncated.png", "notes.txt", "b.jpg"}
            << QStringList{"q1.png", "a.png", "b.jpg"}
            << "2 files could not be added: truncated.png is damaged; notes.txt is not a PNG, JPEG or WebP "
               "image";
        // Two names pass the filter, so this counts as a drop of several and the queue is kept,
        // even though only c.webp turns out to be readable.
        QTest::newRow("not an image by its content")
            << QStringList{"garbage.png", "c.webp"} << QStringList{"q1.png", "c.webp"}
            << "1 file could not be added: garbage.png is not a PNG, JPEG or WebP image";
        QTest::newRow("not readable")
            << QStringList{"missing.png", "a.png"} << QStringList{"q1.png", "a.png"}
            << "1 file could not be added: missing.png cannot be read (No such file or directory)";
        // One image among the dropped files replaces the queue, as a single dropped image does.
        QTest::newRow("many")
            << QStringList{"n1.txt", "n2.txt", "n3.txt", "n4.txt", "n5.txt", "a.png"} << QStringList{"a.png"}
            << "5 files could not be added: n1.txt is not a PNG, JPEG or WebP image; n2.txt "
               "is not a PNG, JPEG or WebP image; n3.txt is not a PNG, JPEG or WebP image; and "
               "2 more";
        // A single dropped image would replace the queue, but this one cannot be read, so the old
        // job has to stay: nothing may be removed before the new image is known to be good.
        QTest::newRow("nothing to add") << QStringList{"truncated.png"} << QStringList{"q1.png"}
                                        << "1 file could not be added: truncated.png is damaged";
    }
    void refusedFilesAreNamedAndTheRestAdded() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, queue);
        QFETCH(QString, notice);
        auto state = stateWith({"q1.png"});
        // The notice service is shared by the whole process. Watching it only from here on leaves
        // out anything shown while the state was being filled.
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);

        waitForTask(state->addDroppedFiles(references(dir(), dropped)));

        QCOMPARE(paths(*state), queue);
        // One notice for the whole drop however many files were refused: in the row "many" three
        // of the five are named and the other two are counted.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), notice);
    }

#ifndef Q_OS_WIN
    void refusedNameIsNamedInTheNotice() {
        auto state = stateWith({});
        const RawNamedFile raw(fixtures::png(dir(), "plain.png"), "old-\xff.png");
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);
        // The path already has its bad byte replaced, so the file cannot be opened under it. The
        // notice gives the name in that replaced form, with its own shorter wording than the
        // exception from measureImage().
        waitForTask(state->addImages({FileReference::fromPath(raw.path())}));
        QCOMPARE(state->jobCount(), 0);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 "1 file could not be added: " + QFileInfo(raw.path()).fileName() +
                     " has a name that is not valid UTF-8; rename it");
    }
#endif

    void detachedOrGoneStateIsLeftAlone() {
        auto state = stateWith({});
        state->setAttached(false);
        waitForTask(state->addImages(references(dir(), {"a.png"})));
        QCOMPARE(state->jobCount(), 0);

        // The screen leaves while the images are being decoded: they are not added.
        auto leaving = stateWith({});
        // Has to be taken before the images are handed over; otherwise the decoding could finish
        // before the state is detached.
        PoolHold decoding;
        QCoro::Task<> late = leaving->addImages(references(dir(), {"a.png", "b.jpg"}));
        leaving->setAttached(false);
        // Created after the detaching, so any signal counted comes from the late result reaching
        // the state.
        StateSpy spy(leaving.get());
        decoding.release();
        waitForTask(std::move(late));
        QCOMPARE(leaving->jobCount(), 0);
        QCOMPARE(spy.counts(), SignalCounts());

        // The screen goes away while the images are being decoded: the task ends by itself,
        // without an error and without reaching for the deleted state.
        auto *gone = new UpscalerHomeScreenState;
        gone->setAttached(true);
        // This works only because the first hold was released above: the constructor waits until
        // it has every pool thread.
        PoolHold stillDecoding;
        QCoro::Task<> pending = gone->addImages(references(dir(), {"a.png", "b.jpg"}));
        // Makes sure that the task is still under way, so that the deletion below really happens
        // in the middle of it.
        QVERIFY(!pending.isReady());
        delete gone;
        stillDecoding.release();
        waitForTask(std::move(pending));
    }

    // A dropped folder adds the images in it and its subfolders, in path order, by the drop's
    // name filter, behind the queue, even when it holds one; the dropped files keep their place.
    // A folder without an image is named in the notice.
    void droppedFoldersAddTheirImages() {
        QTemporaryDir tree;
        const QDir root(tree.path());
        fixtures::png(root, "photos/b.png");
        fixtures::png(root, "photos/2019/a.png");
        fixtures::png(root, "photos/2019/deep/c.png");
        writeFile(root.filePath("photos/2019/notes.txt"), "text");
        root.mkpath("empty/sub");
        fixtures::png(root, "one/only.png");
        auto state = stateWith({"q1.png"});
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);

        // A file, a folder with images and a folder without any, dropped together. The empty one
        // holds just another empty folder, so it is searched to the bottom before it is reported.
        waitForTask(state->addDroppedFiles({FileReference::fromPath(dir().filePath("a.png")),
                                            FileReference::fromPath(root.filePath("photos")),
                                            FileReference::fromPath(root.filePath("empty"))}));
        // The first a.png is the dropped file. From the folder, 2019/a.png and 2019/deep/c.png
        // come before b.png, because the paths are compared and "2" sorts before "b". The text
        // file inside the folder is skipped without being mentioned in the notice.
        QCOMPARE(paths(*state), (QStringList{"q1.png", "a.png", "a.png", "c.png", "b.png"}));
        // The queue has two jobs named a.png; the full path shows that the second one came from
        // the subfolder.
        QCOMPARE(state->jobs()->get(2)->file(), root.filePath("photos/2019/a.png"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 "1 file could not be added: the folder empty holds no PNG, JPEG or WebP image");

        // A folder with a single image is still appended, unlike a single dropped file: five jobs
        // become six and the new one at index 5 is selected.
        waitForTask(state->addDroppedFiles({FileReference::fromPath(root.filePath("one"))}));
        QCOMPARE(state->jobCount(), 6);
        QCOMPARE(state->selectedIndex(), 5);
    }

    // Folders with more images than the limit ask first: every image or none.
    void largeFolderAsksFirst() {
        QTemporaryDir tree;
        const QDir root(tree.path());
        for (const char *name : {"big/a.png", "big/b.png", "big/sub/c.png"}) {
            fixtures::png(root, name);
        }
        auto state = stateWith({});
        FolderDrop *drop = state->folderDrop();
        // Lowers the limit so that three images, one of them in a subfolder, are enough to bring
        // up the question.
        drop->setAskAbove(2);

        // The task is kept and not waited for, since it cannot finish until the question is
        // answered.
        QCoro::Task<> declined = state->addDroppedFiles({FileReference::fromPath(root.filePath("big"))});
        // The folder is searched in the background, so the question appears only after the event
        // loop has run for a while.
        QTRY_VERIFY(drop->asking());
        QCOMPARE(drop->question(), QString("“big” holds 3 images. Add them all to the queue?"));
        drop->answer(false);
        waitForTask(std::move(declined));
        QVERIFY(!drop->asking());
        QCOMPARE(state->jobCount(), 0);

        // The second folder lies inside the first, so c.png is found twice: 3 and 1 make 4.
        // Duplicates are neither left out of the count nor of the queue, and with two folders the
        // question no longer names one.
        QCoro::Task<> accepted = state->addDroppedFiles({FileReference::fromPath(root.filePath("big")),
                                                         FileReference::fromPath(root.filePath("big/sub"))});
        QTRY_VERIFY(drop->asking());
        QCOMPARE(drop->question(), QString("The dropped folders hold 4 images. Add them all to the queue?"));
        drop->answer(true);
        waitForTask(std::move(accepted));
        QCOMPARE(paths(*state), (QStringList{"a.png", "b.png", "c.png", "c.png"}));

        // Three images with a limit of three: only more than the limit asks. The four jobs already
        // queued and these three make 7.
        drop->setAskAbove(3);
        waitForTask(state->addDroppedFiles({FileReference::fromPath(root.filePath("big"))}));
        QCOMPARE(state->jobCount(), 7); // no question at the limit itself
    }

    void overlappingCallsEachLand() {
        auto state = stateWith({});
        // Both calls are under way before either is waited for, so which one lands first is open.
        // The drop holds two images on purpose: a single one would replace the queue.
        QCoro::Task<> batch = state->addImages(references(dir(), {"a.png", "b.jpg", "c.webp"}));
        QCoro::Task<> drop = state->addDroppedFiles(references(dir(), {"b.jpg", "c.webp"}));
        waitForTask(std::move(batch));
        waitForTask(std::move(drop));
        QCOMPARE(state->jobCount(), 5);
        const QStringList names = paths(*state);
        // a.png is only in the batch, so finding it in front tells which call landed first. Either
        // order is right as long as the files of each call stay together.
        const bool batchFirst = names.first() == "a.png";
        QCOMPARE(names, batchFirst ? QStringList({"a.png", "b.jpg", "c.webp", "b.jpg", "c.webp"})
                                   : QStringList({"b.jpg", "c.webp", "a.png", "b.jpg", "c.webp"}));
    }

    void pickOneReplacesWithTheChosenFile() {
        auto dialogs = std::make_shared<FakeDialogs>();
        // The service is a global, so it has to be taken out again at the end or later tests would
        // talk to this fake.
        FileDialogService::setInstance(dialogs);
        auto state = stateWith({"q1.png", "q2.png"});

        dialogs->file.reset(); // cancelled
        waitForTask(state->pickOne());
        QCOMPARE(state->jobCount(), 2);

        dialogs->file = FileReference::fromPath(dir().filePath("b.jpg"));
        waitForTask(state->pickOne());
        QCOMPARE(paths(*state), QStringList({"b.jpg"}));

        // A dialog that fails must not let an exception out of pickOne(), and the queue stays as
        // it was.
        dialogs->fail = true;
        waitForTask(state->pickOne());
        QCOMPARE(paths(*state), QStringList({"b.jpg"}));

        // The cancelled and the failed attempt count too: the dialog was opened each time.
        QCOMPARE(dialogs->calls.size(), 3);
        const FakeDialogs::Call call = dialogs->calls.first();
        QCOMPARE(call.kind, QStringLiteral("file"));
        QCOMPARE(call.types.size(), 1);
        QCOMPARE(call.types[0].label, QStringLiteral("Images"));
        QCOMPARE(call.types[0].extensions, QStringList({"jpg", "jpeg", "png", "webp"}));
        QVERIFY(!call.initialDirectory && !call.confirmButtonText);
        FileDialogService::setInstance(nullptr);
    }

    void pickBatchAppendsEvenASingleFile() {
        auto dialogs = std::make_shared<FakeDialogs>();
        FileDialogService::setInstance(dialogs);
        auto state = stateWith({"q1.png"});

        waitForTask(state->pickBatch()); // nothing chosen
        QCOMPARE(state->jobCount(), 1);

        // Picked through the batch dialog, even one file goes behind the queue, where pickOne()
        // would have replaced it.
        dialogs->files = references(dir(), {"c.webp"});
        waitForTask(state->pickBatch());
        QCOMPARE(paths(*state), QStringList({"q1.png", "c.webp"}));
        QCOMPARE(state->selectedIndex(), 1);
        QCOMPARE(dialogs->calls.last().kind, QStringLiteral("files"));
        QCOMPARE(dialogs->calls.last().types[0].label, QStringLiteral("Images"));

        FileDialogService::setInstance(nullptr); // no dialog service: nothing happens
        waitForTask(state->pickBatch());
        waitForTask(state->pickOne());
        QCOMPARE(state->jobCount(), 2);
    }

    // The rows follow one rule: the selected index stays the same number and is pulled back only
    // when it would lie past the end. With three jobs and index 2 selected, removing job 2 leaves
    // index 1. With index 1 selected, removing job 0 keeps 1, which now means q2.png. An emptied
    // queue reports 0, and positions outside the queue change nothing.
    void removeJob_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("expectedQueue");
        QTest::addColumn<int>("expectedSelected");
        QTest::newRow("selected last job: the new last")
            << 3 << 2 << 2 << QStringList({"q0.png", "q1.png"}) << 1;
        QTest::newRow("in front of the selection: index kept")
            << 3 << 1 << 0 << QStringList({"q1.png", "q2.png"}) << 1;
        QTest::newRow("behind the selection") << 3 << 0 << 2 << QStringList({"q0.png", "q1.png"}) << 0;
        QTest::newRow("the only job") << 1 << 0 << 0 << QStringList() << 0;
        QTest::newRow("past the end") << 2 << 1 << 2 << QStringList({"q0.png", "q1.png"}) << 1;
        QTest::newRow("negative") << 2 << 1 << -1 << QStringList({"q0.png", "q1.png"}) << 1;
    }

    void removeJob() {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, position);
        QFETCH(QStringList, expectedQueue);
        QFETCH(int, expectedSelected);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("q%1.png").arg(i);
        }
        auto state = stateWith(names);
        state->selectJob(selected);
        state->removeJob(position);
        QCOMPARE(paths(*state), expectedQueue);
        QCOMPARE(state->selectedIndex(), expectedSelected);
        QVERIFY(QFile::exists(dir().filePath(names.first()))); // the source file stays
    }

    // A queued source that changes on disk is measured again, and the size line and estimate
    // follow; one that goes, or no longer reads as an image, fails its job at once with why,
    // and is pending again once it reads. The job the run works on is left to the run, and a
    // job with its result keeps it.
    void sourceChangedOnDiskIsReadAgain() {
        auto state = stateWith({"watched-1.png", "watched-2.png", "watched-3.png"});
        UpscaleJob *first = state->jobs()->get(0);
        UpscaleJob *second = state->jobs()->get(1);
        QSignalSpy sized(first, &UpscaleJob::sizeChanged);
        state->selectJob(0);
        // The text shows the source size and four times that size: 12x8 gives 48x32.
        QCOMPARE(state->selectedResolution(), QStringLiteral("12x8 -> 48x32"));

        fixtures::png(dir(), "watched-1.png", QSize(1000, 500));
        // Polled, because the change has to be noticed on disk and the file read again in the
        // background before the text follows.
        QTRY_COMPARE(state->selectedResolution(), QStringLiteral("1000x500 -> 4000x2000"));
        QCOMPARE(first->sourceSizeText(), QStringLiteral("1000x500"));
        QCOMPARE(state->estimate(), QStringLiteral("~8s"));
        fixtures::png(dir(), "watched-1.png", QSize(3000, 2000));
        QTRY_COMPARE(state->estimate(), QStringLiteral("~1.6m"));
        // Two rewrites give at least two changes. More are allowed, as one write may be noticed
        // more than once.
        QVERIFY(sized.count() >= 2);
        QCOMPARE(first->state(), UpscaleJob::Pending);

        QVERIFY(QFile::remove(dir().filePath("watched-2.png")));
        QTRY_COMPARE(second->state(), UpscaleJob::Failed);
        QCOMPARE(second->errorText(), QStringLiteral("watched-2.png was moved or deleted"));

        // The file is still there but no longer an image, so the reason given differs from that of
        // the deleted one.
        writeFile(dir().filePath("watched-1.png"), QByteArray(300, 'x'));
        QTRY_COMPARE(first->state(), UpscaleJob::Failed);
        QCOMPARE(first->errorText(), QStringLiteral("watched-1.png is not a PNG, JPEG or WebP image"));
        fixtures::png(dir(), "watched-1.png", QSize(20, 10));
        QTRY_COMPARE(first->state(), UpscaleJob::Pending);
        QCOMPARE(first->width(), 20);

        // Done: the result stays, whatever becomes of the source.
        UpscaleJob *third = state->jobs()->get(2);
        // Having an output path is what makes the job count as done; no run is needed for it.
        third->setOutputPath(dir().filePath("watched-3-result.png"));
        // Proves that the deletion was noticed. Without it the check for Done could pass simply
        // because nothing had happened yet.
        QSignalSpy thirdChanged(third, &UpscaleJob::sourceRevisionChanged);
        QVERIFY(QFile::remove(dir().filePath("watched-3.png")));
        QTRY_COMPARE(thirdChanged.count(), 1);
        // Gives a reading that the change might have set off the time to finish and do its harm
        // before the state is checked.
        settle();
        QCOMPARE(third->state(), UpscaleJob::Done);
    }

    // Changes that come while a changed source is being read are read as well, once it has
    // been: the job ends with the size the file has last.
    void changesWhileTheSourceIsReadEndWithTheLastSize() {
        auto state = stateWith({"busy.png"});
        UpscaleJob *job = state->jobs()->get(0);
        // A large picture takes longer to read, which makes it likely that the small ones below
        // arrive during that reading.
        fixtures::png(dir(), "busy.png", QSize(2000, 1500));
        QTRY_VERIFY(job->sourceRevision() >= 1);
        // The three sizes differ only in width, so the width tells which write was read last. The
        // sizes in between may or may not be seen; the test asks only for the final 50.
        for (const int width : {30, 40, 50}) {
            fixtures::png(dir(), "busy.png", QSize(width, 10));
        }
        QTRY_COMPARE(job->width(), 50);
        QCOMPARE(job->height(), 10);
        QCOMPARE(job->state(), UpscaleJob::Pending);
    }
};

QTEST_GUILESS_MAIN(TestImageIntake)
#include "tst_imageintake.moc"
