// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/nativebridge.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <QCoroTask>

#include <vector>

namespace {

// The vector is taken by value, so the tasks live in this coroutine's own frame while it is
// suspended. The texts come back in the order of the tasks, whichever save ends first.
QCoro::Task<QStringList> saveAll(std::vector<QCoro::Task<QString>> saves) {
    QStringList texts;
    for (QCoro::Task<QString> &save : saves) {
        // QCoro tasks start when they are created, so awaiting them one after another only
        // collects their results; it does not make the saves take turns.
        texts << co_await save;
    }
    co_return texts;
}

// Drops the nine characters of "Saved to ", so "Saved to /out/b.png" gives "/out/b.png". Any other
// text gives an empty string, which makes the later check of a name or content fail instead of
// reading a wrong file.
QString savedPath(const QString &text) {
    return text.startsWith("Saved to ") ? text.mid(9) : QString();
}

} // namespace

using namespace EngineTest;

// Checks names, targets and error texts of saved results against real files. init() gives each
// test, and each data row, its own fake directories. makeResult() puts a file there, save() runs
// the saving coroutine to its end, and the test then compares the returned text with what is on
// disk. Tests that expect an error hand the task to failureText() instead.
class TestSaving : public QObject {
    Q_OBJECT

    std::optional<ScopedFakeDirectories> m_dirs;
    // Counts on through the whole program, because Qt Test uses one object for all tests. Two
    // results made in the same test therefore never share a path.
    int m_results = 0;

    // Needs a downloads folder to be set, so the test that switches it off builds its expected
    // path from the working folder instead.
    QString defaultFolder() {
        return QDir::toNativeSeparators((*m_dirs)->downloads().value() + "/Upscaled Images");
    }

    // A result file in the temporary folder with its own content.
    QString makeResult(const QByteArray &content) {
        const QString path =
            QDir::toNativeSeparators((*m_dirs)->temporary() + QString("/result-%1.png").arg(++m_results));
        writeFile(path, content);
        return path;
    }

    // Blocks until the save has ended. Without a folder (std::nullopt) the result goes to the
    // default folder.
    QString save(const QString &result, ModelType model, const QString &source, std::optional<QString> folder,
                 int scale) {
        return waitForTask(NativeBridge::saveImage(result, model, source, folder, scale));
    }

private Q_SLOTS:
    // Qt Test calls this before every data row too, so a name taken in one row is free again in
    // the next and no counter carries over.
    void init() { m_dirs.emplace(); }
    void cleanup() { m_dirs.reset(); }

    void safeFileName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "holiday"
                               << "holiday";
        QTest::newRow("inner spaces and dots stay") << "my photo.v2"
                                                    << "my photo.v2";
        // Each of the nine reserved characters becomes one underscore of its own; they are neither
        // dropped nor merged.
        QTest::newRow("reserved characters") << "a<b>c:d\"e/f\\g|h?i*j"
                                             << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("control characters") << QString("a\tb") + QChar(0x01) + QChar(0x1F) << "a_b__";
        // The no-break space and the em space are trimmed just like plain spaces.
        QTest::newRow("white space trimmed") << QString(" \u00A0name\u2003 ") << "name";
        // A tab counts as white space, so trimming first would give "name". The underscore fixes
        // the order: replace, then trim.
        QTest::newRow("tab replaced before trimming") << "\tname"
                                                      << "_name";
        // A name with nothing left in it becomes "image", so a saved file never starts with the
        // model's suffix alone.
        QTest::newRow("empty") << ""
                               << "image";
        QTest::newRow("only spaces") << "   "
                                     << "image";
        QTest::newRow("model names unchanged") << "digital-art-4x"
                                               << "digital-art-4x";
    }
    void safeFileName() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NativeBridge::safeFileName(text), expected);
    }

    // The model travels as an int and is cast back in names(). An expected name is built from the
    // cleaned base, the model's name, the scale and ".png"; the "4x" inside the model's name stays
    // the same at other scales.
    void names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        const int anime = int(ModelType::anime);
        QTest::newRow("base name up to the first dot")
            << "/Photos/my photo.final.jpeg" << anime << 4 << "my photo_digital-art-4x_4x.png";
        QTest::newRow("photo model at 16x")
            << "/Photos/my photo.final.jpeg" << int(ModelType::standard) << 16 << "my photo_photo-4x_16x.png";
        // Nothing stands before the first dot, so the base is empty and "image" takes its place.
        QTest::newRow("name starting with a dot")
            << "/Photos/.png" << anime << 4 << "image_digital-art-4x_4x.png";
        QTest::newRow("no folder") << "holiday.trip.jpg" << anime << 1 << "holiday_digital-art-4x_1x.png";
        // The spaces at both ends go, and the seven reserved characters become underscores. A
        // slash cannot be part of this row, since it would end the folder.
        QTest::newRow("unsafe characters")
            << "/Photos/ a<b>c:d\"e|f?g*h .png" << anime << 2 << "a_b_c_d_e_f_g_h_digital-art-4x_2x.png";
        QTest::newRow("forward slashes") << "C:/Users/a/b.png" << anime << 4 << "b_digital-art-4x_4x.png";
        // A name of 240 bytes is legal; the saved name keeps its start and fits in 255 bytes,
        // cut between characters, never inside one or between a letter and its accent.
        const QString tail = "_digital-art-4x_4x.png";
        // The source has 236 + 4 = 240 bytes. The tail takes 22 bytes, which leaves 255 - 22 = 233
        // for the base.
        QTest::newRow("240-byte name") << "/Photos/" + QString(236, 'a') + ".png" << anime << 4
                                       << QString(255 - tail.size(), 'a') + tail;
        // Each character takes two bytes in UTF-8, so the source again has 118 * 2 + 4 = 240. Of
        // the 233 bytes left for the base, 116 characters fill 232; the last byte stays unused, as
        // half a character cannot be written.
        QTest::newRow("two-byte characters") << "/Photos/" + QString(118, QChar(0xE9)) + ".png" << anime << 4
                                             << QString(116, QChar(0xE9)) + tail;
        // A letter and its accent take 1 + 2 = 3 bytes, and 77 pairs fill 231 of the 233. One more
        // bare "e" would fit, but it would lose its accent, so the cut comes before it.
        QTest::newRow("letters with combining accents")
            << "/Photos/" + QString("e\u0301").repeated(79) + ".png" << anime << 4
            << QString("e\u0301").repeated(77) + tail;
#ifdef Q_OS_WIN
        QTest::newRow("backslashes") << "C:\\Photos\\my photo.final.jpeg" << anime << 4
                                     << "my photo_digital-art-4x_4x.png";
        QTest::newRow("both separators") << "C:\\Users/a\\b.png" << anime << 4 << "b_digital-art-4x_4x.png";
#else
        // A backslash is an ordinary character in a Linux file name.
        QTest::newRow("backslash in a name")
            << "/in/C:\\Users\\a\\b.png" << anime << 4 << "C__Users_a_b_digital-art-4x_4x.png";
#endif
    }
    void names() {
        QFETCH(QString, source);
        QFETCH(int, model);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        const QString result = makeResult("pixels");

        const QString text = save(result, ModelType(model), source, std::nullopt, scale);

        const QString target = defaultFolder() + QDir::separator() + expected;
        QCOMPARE(text, "Saved to " + target);
        QCOMPARE(readFile(target), QByteArray("pixels"));
        // Saving copies: the result must still be there afterwards, for example to be saved a
        // second time.
        QVERIFY(QFile::exists(result));
    }

    // The first copy gets the plain name and the counter starts at 2, so three saves of one source
    // end in no suffix, "_2" and "_3".
    void takenNamesGetACounter() {
        const QString source = "/Photos/my photo.final.jpeg";
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            const QString saved = savedPath(
                save(makeResult("copy " + QByteArray::number(i)), ModelType::anime, source, std::nullopt, 4));
            names << QFileInfo(saved).fileName();
            QCOMPARE(readFile(saved), "copy " + QByteArray::number(i));
        }
        QCOMPARE(names, (QStringList{"my photo_digital-art-4x_4x.png", "my photo_digital-art-4x_4x_2.png",
                                     "my photo_digital-art-4x_4x_3.png"}));

        // A folder of that name counts as taken too; the earlier copies are untouched.
        QDir(defaultFolder()).mkdir("my photo_digital-art-4x_4x_4.png");
        // The folder made above holds the name with "_4", so the fourth save has to move on to
        // "_5".
        const QString fifth =
            savedPath(save(makeResult("copy 4"), ModelType::anime, source, std::nullopt, 4));
        QCOMPARE(QFileInfo(fifth).fileName(), QString("my photo_digital-art-4x_4x_5.png"));
        QCOMPARE(readFile(defaultFolder() + "/my photo_digital-art-4x_4x.png"), QByteArray("copy 0"));
    }

    // The counter is part of what must fit: the base gives way to it.
    void longNamesKeepTheirCounter() {
        // The plain tail has 22 bytes and leaves 233 for the base. With "_2" the tail has 24
        // bytes, so the second base shrinks to 231 and both names are exactly 255 bytes long.
        const QString source = "/Photos/" + QString(236, 'a') + ".png";
        const QString first = savedPath(save(makeResult("first"), ModelType::anime, source, std::nullopt, 4));
        const QString second =
            savedPath(save(makeResult("second"), ModelType::anime, source, std::nullopt, 4));

        QCOMPARE(QFileInfo(first).fileName(), QString(233, 'a') + "_digital-art-4x_4x.png");
        QCOMPARE(QFileInfo(second).fileName(), QString(231, 'a') + "_digital-art-4x_4x_2.png");
        QCOMPARE(readFile(first), QByteArray("first"));
        QCOMPARE(readFile(second), QByteArray("second"));
    }

    // Saves running at the same time each end with their own file: a name one of them has
    // just taken is never written by another.
    void concurrentSavesNeverReplaceEachOther() {
        std::vector<QCoro::Task<QString>> saves;
        QSet<QByteArray> contents;
        for (int i = 0; i < 6; ++i) {
            // Every content has its own label and its own repeated letter, so a file mixed from
            // two saves would equal none of the six.
            const QByteArray content = "result " + QByteArray::number(i) + QByteArray(200000, char('a' + i));
            contents << content;
            // The save is already under way when its task is stored, so all six compete for the
            // name built from "same".
            saves.push_back(NativeBridge::saveImage(makeResult(content), ModelType::anime, "/Photos/same.png",
                                                    std::nullopt, 4));
        }

        const QStringList texts = waitForTask(saveAll(std::move(saves)));

        QSet<QByteArray> found;
        for (const QString &text : texts) {
            found << readFile(savedPath(text));
        }
        // Compared as sets, because which save gets which counter is not fixed. A lost or
        // overwritten content would be missing here.
        QCOMPARE(found, contents);
        QCOMPARE(QDir(defaultFolder()).entryList(QDir::Files).size(), 6);
    }

#ifndef Q_OS_WIN
    // A link whose target is missing looks free to an existence test; writing through it
    // would create or replace a file elsewhere.
    void danglingLinkIsNeverWrittenThrough() {
        // No save has run yet in this test, so the default folder has to be made before a link can
        // be put into it.
        QDir().mkpath(defaultFolder());
        const QString elsewhere = (*m_dirs).root() + "/elsewhere.png";
        QVERIFY(QFile::link(elsewhere, defaultFolder() + "/b_digital-art-4x_4x.png"));

        const QString saved =
            savedPath(save(makeResult("new"), ModelType::anime, "/in/b.png", std::nullopt, 4));

        // The link takes up the plain name although its target does not exist, so the save moves
        // on to the counter.
        QCOMPARE(QFileInfo(saved).fileName(), QString("b_digital-art-4x_4x_2.png"));
        QVERIFY(!QFile::exists(elsewhere));
    }
#endif

    // Saved to an exact name, a copy replaces what is there in one step: a link is replaced,
    // never written through, and nothing but the result is left in the folder.
    void savedAsReplacesInOneStep() {
        const QString folder = (*m_dirs).root() + "/out";
        const QString target = folder + "/b_digital-art-4x_4x.png";
        writeFile(target, "an older, broken result");
        QCOMPARE(waitForTask(NativeBridge::saveImageAs(makeResult("new"), target)), "Saved to " + target);
        QCOMPARE(readFile(target), QByteArray("new"));
#ifndef Q_OS_WIN
        const QString elsewhere = (*m_dirs).root() + "/elsewhere.png";
        // QFile::link() does not replace an existing file, so the name must be free first.
        QFile::remove(target);
        QVERIFY(QFile::link(elsewhere, target));
        waitForTask(NativeBridge::saveImageAs(makeResult("newer"), target));
        // Reading the content alone would not tell the two cases apart, because a read follows a
        // link. The target must be a plain file and the link's old destination must still be
        // missing.
        QVERIFY(!QFileInfo(target).isSymLink());
        QVERIFY(!QFile::exists(elsewhere));
        QCOMPARE(readFile(target), QByteArray("newer"));
#endif
        // Hidden and system entries are listed too, so a temporary copy under a dotted name or a
        // dangling link would show up.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"b_digital-art-4x_4x.png"});
    }

    void withoutDownloadsTheWorkingFolderIsUsed() {
        (*m_dirs)->setHasDownloads(false);
        // The working folder belongs to the whole process. It is put back before the comparison,
        // since a failing QCOMPARE leaves the function at once.
        const QString previous = QDir::currentPath();
        QTemporaryDir working;
        QDir::setCurrent(working.path());

        const QString text = save(makeResult("pixels"), ModelType::anime, "/in/b.png", std::nullopt, 4);
        QDir::setCurrent(previous);

        QCOMPARE(text, "Saved to " + QDir::toNativeSeparators(working.path() +
                                                              "/Upscaled Images/b_digital-art-4x_4x.png"));
    }

    void chosenFolderIsCreatedWithItsParents() {
        const QString folder = QDir::toNativeSeparators((*m_dirs).root() + "/chosen/deep/er");

        const QString text = save(makeResult("pixels"), ModelType::anime, "/in/b.png", folder, 4);

        QCOMPARE(text, "Saved to " + folder + QDir::separator() + "b_digital-art-4x_4x.png");
        // A chosen folder is used alone; the default one is not even created.
        QVERIFY(!QFileInfo::exists(defaultFolder()));
    }

    void folderThatCannotBeCreated() {
        const QString file = (*m_dirs).root() + "/a-file";
        writeFile(file, "x");
        // A path below a regular file can never become a directory, whoever runs the test.
        const QString folder = file + "/sub";

        const QString text = failureText(
            NativeBridge::saveImage(makeResult("pixels"), ModelType::anime, "/in/b.png", folder, 4));

        QVERIFY2(text.startsWith(QString("Cannot create directory, path = '%1' (").arg(folder)),
                 qPrintable(text));
        // The system's reason differs between platforms, so the test only asks that the
        // parentheses are closed and not empty.
        QVERIFY(text.endsWith(')') && !text.endsWith("()"));
    }

    void folderWithoutWritePermission() {
        const QString folder = (*m_dirs).root() + "/locked";
        QDir().mkpath(folder);
        // The owner may list and enter the folder but not create anything in it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The probe serves twice: it tells whether the permissions bind this user at all, and its
        // failed open supplies the system's reason expected in the message below.
        QFile probe(folder + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            // QSKIP returns from the function, so the write permission comes back first; without
            // it the folder's contents could not be cleaned up normally.
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("permissions do not bind this user (root)");
        }

        const QString text = failureText(
            NativeBridge::saveImage(makeResult("pixels"), ModelType::anime, "/in/b.png", folder, 4));
        // Restored before the comparison for the same reason: a failure there would leave the
        // folder locked.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(text, QString("Cannot create file, path = '%1' (%2)")
                           .arg(folder + QDir::separator() + "b_digital-art-4x_4x.png", probe.errorString()));
    }

    void missingResultCopiesNothing() {
        const QString result = QDir::toNativeSeparators((*m_dirs)->temporary() + "/gone.png");
        QFile probe(result);
        // This open must fail, because its error string is the expected reason in the message.
        QVERIFY(!probe.open(QIODevice::ReadOnly));

        const QString text =
            failureText(NativeBridge::saveImage(result, ModelType::anime, "/in/b.png", std::nullopt, 4));

        QCOMPARE(text, QString("Cannot open file, path = '%1' (%2)").arg(result, probe.errorString()));
        // The source is found missing without an empty or partial target being left under the
        // final name.
        QCOMPARE(QDir(defaultFolder()).entryList(QDir::Files), QStringList());
    }
};

// Runs the tests with a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
