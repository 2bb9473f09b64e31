// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folderwalk.h"

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Runs FolderWalk::walk over a small tree on disk and compares the relative paths it lists, in
// order, with the expected ones. init() builds the tree anew for each test and data row, so a test
// may add links, lock folders or write results without touching the next. The tests cover depth,
// order, an excluded folder, cancelling, links, special files and unreadable folders, then
// FolderWalk::sameFolder. Those that need links, pipes or permission bits are left out on Windows.
QStringList relativePaths(const FolderWalk::Listing &listing) {
    QStringList paths;
    for (const FolderWalk::Entry &entry : listing.files) {
        paths << entry.relativePath;
    }
    return paths;
}

} // namespace

// The folder is held in an optional so that init() can replace it: emplace() destroys the old
// QTemporaryDir, which deletes its tree, before it makes a new one.
class TestFolderWalk : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> m_root;
    QString path(const QString &relative) const { return m_root->filePath(relative); }

private Q_SLOTS:
    void init() {
        m_root.emplace();
        // in/ holds a nested tree, an empty folder and files at three depths.
        for (const char *file :
             {"in/b.png", "in/a.jpg", "in/2019/x.png", "in/2019/deep/y.webp", "in/2020/z.txt"}) {
            // Nothing creates the parent folders beforehand, so writeFile has to. The files are
            // not written in sorted order, so the order expected in walk() has to come from the
            // walk.
            writeFile(path(file), "x");
        }
        QDir().mkpath(path("in/empty"));
    }

    void walk_data() {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the folder only") << false << QStringList{"a.jpg", "b.png"};
        // Paths are ordered as a whole, not files before folders: "2019/deep/y.webp" precedes
        // "2019/x.png" because d sorts before x. The .txt file is listed too, as the walk does not
        // choose by file type.
        QTest::newRow("recursive, in path order")
            << true << QStringList{"2019/deep/y.webp", "2019/x.png", "2020/z.txt", "a.jpg", "b.png"};
    }
    void walk() {
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        FolderWalk::Options options;
        options.recursive = recursive;
        const FolderWalk::Listing listing = FolderWalk::walk(path("in"), options);
        QCOMPARE(relativePaths(listing), expected);
        QVERIFY(listing.problems.isEmpty());
        // The full path uses the system's separators, while relative paths use "/" on every
        // platform.
        QCOMPARE(listing.files.first().path, QDir::toNativeSeparators(path("in/") + expected.first()));
    }

    void emptyFolderHasNoFiles() {
        const FolderWalk::Listing listing = FolderWalk::walk(path("in/empty"), {true, std::nullopt, nullptr});
        QVERIFY(listing.files.isEmpty() && listing.problems.isEmpty());
    }

    // The folder the results go to is never walked, wherever it sits in the tree.
    void excludedFolderIsLeftOut() {
        // The result lies inside the tree being walked, and the excluded path reaches its folder
        // by a detour through "..", so comparing the two paths as plain text would miss it.
        writeFile(path("in/2019/out/x_digital-art-4x_4x.png"), "result");
        const FolderWalk::Listing listing =
            FolderWalk::walk(path("in"), {true, path("in/2019/../2019/out"), nullptr});
        QVERIFY(!relativePaths(listing).join(' ').contains("out/"));
        // The five files from init() remain, so x.png beside the excluded folder is not lost with
        // it.
        QCOMPARE(listing.files.size(), 5);
    }

    void cancelledWalkEnds() {
        // The flag is set before the walk starts, and even files at the top level must not be
        // listed.
        std::atomic_bool cancelled = true;
        QVERIFY(FolderWalk::walk(path("in"), {true, std::nullopt, &cancelled}).files.isEmpty());
    }

#ifndef Q_OS_WIN
    // Links to files are followed, links to folders are not: a link back up the tree makes no
    // loop, and what a link to a folder holds is found once, where it really is.
    void linksAndLoops() {
        QVERIFY(QFile::link(path("in"), path("in/2019/deep/loop")));
        // If followed, this link would list x.png and deep/y.webp a second time under alias/.
        QVERIFY(QFile::link(path("in/2019"), path("in/alias")));
        QVERIFY(QFile::link(path("in/a.jpg"), path("in/2020/linked.jpg")));
        QVERIFY(QFile::link(path("in/gone.png"), path("in/dangling.png")));
        // A named pipe has an image's name but is no regular file; opening one to read can block
        // until something writes to it.
        QCOMPARE(::mkfifo(QFile::encodeName(path("in/pipe.png")).constData(), 0600), 0);

        const FolderWalk::Listing listing = FolderWalk::walk(path("in"), {true, std::nullopt, nullptr});

        // The linked file appears under the link's own path as well as at its real one. The
        // dangling link and the pipe are absent.
        QCOMPARE(relativePaths(listing), (QStringList{"2019/deep/y.webp", "2019/x.png", "2020/linked.jpg",
                                                      "2020/z.txt", "a.jpg", "b.png"}));
    }

    // A subfolder that cannot be read is named with the system's reason; the rest is walked.
    void unreadableSubfolder() {
        QDir().mkpath(path("in/locked"));
        // Written while the folder is still open to its owner; the next step takes away the right
        // to list or enter it.
        writeFile(path("in/locked/hidden.png"), "x");
        QFile::setPermissions(path("in/locked"), QFileDevice::WriteOwner);
        if (QDir(path("in/locked")).isReadable()) {
            // QSKIP leaves the function, so the permissions are put back first, or the temporary
            // folder might not be removable.
            QFile::setPermissions(path("in/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("permissions do not bind this user (root); tst_upscalecommand walks it as another user");
        }
        const FolderWalk::Listing listing = FolderWalk::walk(path("in"), {true, std::nullopt, nullptr});
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the folder locked.
        QFile::setPermissions(path("in/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(listing.files.size(), 5);
        QCOMPARE(listing.problems.size(), 1);
        QCOMPARE(listing.problems.first().relativePath, QString("locked"));
        // The expected text is asked from the system, so the check holds in any locale.
        QCOMPARE(listing.problems.first().reason, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
#endif

    void sameFolder() {
        QVERIFY(FolderWalk::sameFolder(path("in"), path("in/2019/..")));
        QVERIFY(!FolderWalk::sameFolder(path("in"), path("in/2019")));
        // Equal paths are not enough: a folder that does not exist is not the same as anything,
        // itself included.
        QVERIFY(!FolderWalk::sameFolder(path("missing"), path("missing")));
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
