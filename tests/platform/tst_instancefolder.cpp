// SPDX-License-Identifier: GPL-3.0-or-later
// Each running instance's own folder, and the clean-up that removes the folders of instances
// that have ended, never those of instances that run, and never anything through a link.
#include "platform/instancefolder.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString prefix = QStringLiteral("corvane-test-");

const QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A folder as an instance that was killed leaves it: private, with files, and nobody holding
// its lock.
QString abandonedFolder(const QString &parent, const QString &name) {
    const QString path = parent + "/" + name;
    QDir().mkpath(path + "/inner");
    QFile::setPermissions(path, ownerOnly);
    writeFile(path + "/input_oriented_1.png", "x");
    writeFile(path + "/inner/native_1.png.77.part", "x");
    return path;
}

} // namespace

class TestInstanceFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderIsNewPrivateAndGoesWithItsInstance() {
        QTemporaryDir parent;
        auto first = InstanceFolder::create(parent.path(), prefix);
        auto second = InstanceFolder::create(parent.path(), prefix);
        QVERIFY(first->path() != second->path());
        QVERIFY(QFileInfo(first->path()).fileName().startsWith(prefix));
#ifndef Q_OS_WIN
        QCOMPARE(QFileInfo(first->path()).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 ownerOnly);
#endif
        writeFile(first->path() + "/result.png", "x");
        const QString path = first->path();
        first.reset();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(second->path()));
    }

    // Two instances run (their folders hold files of runs in progress); a third was killed a
    // moment ago. Only the third one's folder goes, whatever its age.
    void cleanupRemovesOnlyFoldersOfEndedInstances() {
        QTemporaryDir parent;
        auto running = InstanceFolder::create(parent.path(), prefix);
        auto besideIt = InstanceFolder::create(parent.path(), prefix);
        writeFile(running->path() + "/stage_1_0.png", "x");
        writeFile(besideIt->path() + "/native_2.png", "x");
        const QString killed = abandonedFolder(parent.path(), prefix + "killed");
        const QString otherApp = abandonedFolder(parent.path(), "someone-elses-folder");

        QCOMPARE(InstanceFolder::removeAbandoned(parent.path(), prefix), 1);

        QVERIFY(!QFileInfo::exists(killed));
        QCOMPARE(QDir(running->path()).entryList(QDir::Files), QStringList{"stage_1_0.png"});
        QCOMPARE(QDir(besideIt->path()).entryList(QDir::Files), QStringList{"native_2.png"});
        QVERIFY(QFileInfo::exists(otherApp + "/input_oriented_1.png"));
    }

#ifndef Q_OS_WIN
    // A name planted in the shared temporary folder, as a link to someone's pictures or as a
    // folder that is not private, is never followed or emptied.
    void cleanupFollowsNoLinkAndTouchesNoForeignFolder() {
        QTemporaryDir parent;
        QTemporaryDir victim;
        writeFile(victim.filePath("holiday.png"), "the victim's");
        QVERIFY(QFile::link(victim.path(), parent.filePath(prefix + "link")));
        const QString open = abandonedFolder(parent.path(), prefix + "open");
        QVERIFY(QFile::setPermissions(open, ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));

        QCOMPARE(InstanceFolder::removeAbandoned(parent.path(), prefix), 0);

        QCOMPARE(QDir(victim.path()).entryList(QDir::Files), QStringList{"holiday.png"});
        QVERIFY(QFileInfo(parent.filePath(prefix + "link")).isSymLink());
        QVERIFY(QFileInfo::exists(open + "/input_oriented_1.png"));
    }

    void oldFilesGoOnlyFromAPrivateFolder() {
        QTemporaryDir parent;
        QTemporaryDir victim;
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        const QString own = parent.filePath("own");
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, ownerOnly));
        for (const QString &folder : {own, victim.path()}) {
            for (const QString &name : {QStringLiteral("old.png"), QStringLiteral("old.txt")}) {
                writeFile(folder + "/" + name, "x");
                QFile file(folder + "/" + name);
                QVERIFY(file.open(QIODevice::ReadWrite) &&
                        file.setFileTime(old, QFileDevice::FileModificationTime));
            }
            writeFile(folder + "/new.png", "x");
        }
        QVERIFY(
            QFile::setPermissions(victim.path(), ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(QFile::link(victim.path(), parent.filePath("planted")));
        const QDateTime cutoff = QDateTime::currentDateTime().addDays(-1);

        InstanceFolder::removeOldFiles(own, {"*.png"}, cutoff);
        InstanceFolder::removeOldFiles(parent.filePath("planted"), {"*.png"}, cutoff);
        InstanceFolder::removeOldFiles(victim.path(), {"*.png"}, cutoff); // readable by others

        QCOMPARE(QDir(own).entryList(QDir::Files), QStringList({"new.png", "old.txt"}));
        QCOMPARE(QDir(victim.path()).entryList(QDir::Files), QStringList({"new.png", "old.png", "old.txt"}));
    }
#endif
};

QTEST_GUILESS_MAIN(TestInstanceFolder)
#include "tst_instancefolder.moc"
