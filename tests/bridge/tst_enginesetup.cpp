// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/engineplatform.h"
#include "bridge/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QTest>

#include <QCoroTask>

namespace {

// An asset folder whose every file holds its own key, so a test can tell which asset went where.
class TestAssets {
public:
    // Fills the folder with the files of both models, then points AssetBundle at it. The engine's
    // own files are in both install lists and are simply written twice with the same bytes.
    TestAssets() {
        for (ModelType model : allModelTypes) {
            for (const QString &entry : NativeBridge::installList(model)) {
                add(entry);
            }
        }
        AssetBundle::setBaseDir(m_dir.path());
    }
    // The body runs before m_dir is destroyed, so AssetBundle no longer points at the folder by
    // the time it is deleted.
    ~TestAssets() { AssetBundle::setBaseDir({}); }
    // The manifest follows every change, as the build writes it.
    void add(const QString &entry, const QByteArray &bytes = {}) {
        // Empty bytes stand for the entry's own key, so add() cannot create an empty asset.
        writeFile(path(entry), bytes.isEmpty() ? entry.toUtf8() : bytes);
        writeManifest();
    }
    void remove(const QString &entry) {
        QFile::remove(path(entry));
        writeManifest();
    }
    // Every engine file gone, the manifest kept: any read of a file fails.
    void removeFilesOnly() {
        // The manifest is read before the folder is removed and written back afterwards, so it
        // survives even where its key lies under assets/.
        const QByteArray manifest = readFile(m_dir.path() + "/" + engineManifestKey);
        QDir(m_dir.path() + "/assets").removeRecursively();
        writeFile(m_dir.path() + "/" + engineManifestKey, manifest);
    }
    void removeAll() { QDir(m_dir.path() + "/assets").removeRecursively(); }
    QString path(const QString &entry) const { return m_dir.path() + "/assets/" + entry; }
    QByteArray bytes(const QString &entry) const { return readFile(path(entry)); }
    // Builds one manifest line: key, size in bytes and SHA-256 in hex, separated by tabs. For
    // "models/photo-4x.bin" holding its own key, the size is 19. It is static so that tests can
    // build the stamp they expect without reading the manifest.
    static QString manifestLine(const QString &entry, const QByteArray &bytes) {
        return QString("%1\t%2\t%3")
            .arg(entry)
            .arg(bytes.size())
            .arg(QString(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }

private:
    void writeManifest() {
        QByteArray manifest;
        // Both install lists start with the program and its runtime libraries. Skipping 1 + the
        // number of libraries in the second list keeps those files from being listed twice: 1
        // entry on Linux, 3 on Windows.
        for (const QString &entry : NativeBridge::installList(ModelType::anime) +
                                        NativeBridge::installList(ModelType::standard)
                                            .mid(1 + enginePlatform().runtimeLibraries.size())) {
            // An entry without a file gets no line, so remove() takes an asset out of the manifest
            // as well.
            if (QFile::exists(path(entry))) {
                manifest += manifestLine(entry, bytes(entry)).toUtf8() + "\n";
            }
        }
        writeFile(m_dir.path() + "/" + engineManifestKey, manifest);
    }

private:
    QTemporaryDir m_dir;
};

// The program's asset key, as it appears in the install list; installed() turns it into the path
// on disk.
QString program() {
    return enginePlatform().assetPrefix + enginePlatform().programName;
}

} // namespace

// Runs NativeBridge::prepareModel against made-up assets and a fake application-support folder,
// then reads the engine folder to see which files were written. Tests that install create
// ScopedFakeDirectories and TestAssets first, so neither the real folders nor the shipped assets
// are used. Because every asset holds its own key, and tests overwrite installed files with marker
// text, the content of a file tells whether an install touched it.
class TestEngineSetup : public QObject {
    Q_OBJECT

    QString engineDir() const { return waitForTask(NativeBridge::windowsEngineDir()); }
    // Maps an asset key to its installed path. The platform folders in the key are dropped and
    // only the last part is kept, below models/ for model files:
    // "linux/realesrgan-ncnn-vulkan/realesrgan-ncnn-vulkan" lands directly in the engine folder.
    QString installed(const QString &entry) const {
        const QString name = entry.section('/', -1);
        return entry.startsWith("models/") ? engineDir() + "/models/" + name : engineDir() + "/" + name;
    }

private Q_SLOTS:
    void installListPerPlatform_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("expected");
#ifdef Q_OS_WIN
        const QString prefix = "windows/realesrgan-ncnn-vulkan/";
        const QStringList engine{prefix + "realesrgan-ncnn-vulkan.exe", prefix + "vcomp140.dll",
                                 prefix + "vcomp140d.dll"};
#else
        // Linux ships no runtime libraries, so the program is the engine's only file.
        const QStringList engine{"linux/realesrgan-ncnn-vulkan/realesrgan-ncnn-vulkan"};
#endif
        // The order is part of the check: engine files come before the model's, which
        // writeManifest and the missing-asset test both count on.
        QTest::newRow("anime") << int(ModelType::anime)
                               << engine +
                                      QStringList{"models/digital-art-4x.bin", "models/digital-art-4x.param"};
        QTest::newRow("standard") << int(ModelType::standard)
                                  << engine + QStringList{"models/photo-4x.bin", "models/photo-4x.param"};
    }
    void installListPerPlatform() {
        QFETCH(int, model);
        QFETCH(QStringList, expected);
        QCOMPARE(NativeBridge::installList(ModelType(model)), expected);
    }

    // Both platform tables exist in every build, so the Windows names are checked on Linux too.
    void windowsTableKeepsTheOriginalLayout() {
        const EnginePlatform &windows = windowsEnginePlatform();
        QCOMPARE(windows.assetPrefix, QString("windows/realesrgan-ncnn-vulkan/"));
        QCOMPARE(windows.programName, QString("realesrgan-ncnn-vulkan.exe"));
        QCOMPARE(windows.runtimeLibraries, QStringList({"vcomp140.dll", "vcomp140d.dll"}));
        QCOMPARE(windows.engineFolderName, QString("windows_ncnn_engine"));
        QCOMPARE(linuxEnginePlatform().engineFolderName, QString("linux_ncnn_engine"));
    }

    void firstUseInstallsEngineAndModelThenOnlyTheOtherModel() {
        ScopedFakeDirectories dirs;
        TestAssets assets;

        QCOMPARE(waitForTask(NativeBridge::prepareModel(ModelType::anime)), QString("Offline engine ready"));
        // The bridge returns the folder with native separators, which are backslashes on Windows,
        // so the expected path is converted as well.
        QCOMPARE(engineDir(), QDir::toNativeSeparators(dirs->applicationSupport() + "/" +
                                                       enginePlatform().engineFolderName));
        for (const QString &entry : NativeBridge::installList(ModelType::anime)) {
            QCOMPARE(readFile(installed(entry)), entry.toUtf8());
        }
        // Preparing one model must not install the other's files.
        QVERIFY(!QFile::exists(installed("models/photo-4x.bin")));
#ifndef Q_OS_WIN
        // Copying the bytes alone would not be enough: without the execute permission the program
        // could not be started.
        QVERIFY(QFileInfo(installed(program())).isExecutable());
#endif

        // The stamp beside them says what was installed, in the manifest's own lines.
        QStringList stamp;
        for (const QString &entry : NativeBridge::installList(ModelType::anime)) {
            stamp << TestAssets::manifestLine(entry, entry.toUtf8());
        }
        // The stamp is sorted by line, not in install order. On Windows the "windows/" lines
        // therefore come after the "models/" ones, though the engine is installed first.
        stamp.sort();
        QCOMPARE(QString(readFile(engineDir() + "/" + installStampName)), stamp.join('\n') + '\n');

        // The other model adds its own files and leaves the engine's alone.
        writeFile(installed(program()), "installed engine");
        waitForTask(NativeBridge::prepareModel(ModelType::standard));
        QCOMPARE(readFile(installed(program())), QByteArray("installed engine"));
        QCOMPARE(readFile(installed("models/photo-4x.bin")), QByteArray("models/photo-4x.bin"));
        QCOMPARE(readFile(installed("models/photo-4x.param")), QByteArray("models/photo-4x.param"));

        // Once installed, nothing but the manifest is read from the assets again.
        assets.removeFilesOnly();
        QCOMPARE(waitForTask(NativeBridge::prepareModel(ModelType::anime)), QString("Offline engine ready"));
        waitForTask(NativeBridge::prepareModel(ModelType::standard));
    }

    void emptyFileIsRewrittenDamagedOneIsKept() {
        ScopedFakeDirectories dirs;
        TestAssets assets;
        waitForTask(NativeBridge::prepareModel(ModelType::anime));

        // An empty file counts as not installed and is replaced even though the stamp still
        // matches. The damaged model below is not empty and the stamp vouches for it, so its
        // content goes unnoticed.
        writeFile(installed(program()), {});
        writeFile(installed("models/digital-art-4x.bin"), "damaged");
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        QCOMPARE(readFile(installed(program())), program().toUtf8());
        QCOMPARE(readFile(installed("models/digital-art-4x.bin")), QByteArray("damaged"));
    }

    // An installed file stays while the stamp beside it matches the shipped manifest, whatever
    // it holds; a file shipped differently now is installed again, once.
    void installedFilesFollowTheShippedAssets_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rewritten");
        QTest::newRow("nothing changed") << "none" << QStringList();
        QTest::newRow("model changed") << "model" << QStringList{"models/digital-art-4x.bin"};
        QTest::newRow("engine changed") << "engine" << QStringList{program()};
        QTest::newRow("installed by an app without stamps")
            << "stamp" << NativeBridge::installList(ModelType::anime);
    }
    void installedFilesFollowTheShippedAssets() {
        QFETCH(QString, change);
        QFETCH(QStringList, rewritten);
        ScopedFakeDirectories dirs;
        TestAssets assets;
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        const QStringList entries = NativeBridge::installList(ModelType::anime);
        // "kept" marks a file that was not written since.
        auto markAll = [&] {
            for (const QString &entry : entries) {
                writeFile(installed(entry), "kept");
            }
        };
        // The marker must not be empty, since an empty file would be rewritten whatever the stamp
        // says.
        markAll();
        if (change == "none") {
            assets.removeFilesOnly();
        } else if (change == "model") {
            // add() also rewrites the manifest, so this entry's size and hash no longer match its
            // line in the stamp.
            assets.add("models/digital-art-4x.bin", "new weights");
        } else if (change == "engine") {
            assets.add(program(), "newer engine");
        } else {
            // Without a stamp nothing shows which version the files came from, so every entry is
            // expected to be installed again.
            QVERIFY(QFile::remove(engineDir() + "/" + installStampName));
        }

        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        for (const QString &entry : entries) {
            // For "model changed", the .bin must now hold "new weights" while the program and the
            // .param still hold "kept".
            QCOMPARE(readFile(installed(entry)), rewritten.contains(entry) ? assets.bytes(entry) : "kept");
        }
#ifndef Q_OS_WIN
        // The "engine changed" row replaces the program, and the replacement has to be executable
        // too.
        QVERIFY(QFileInfo(installed(program())).isExecutable());
#endif

        // The second round checks that the first one brought the stamp up to date; with a stale
        // stamp the same files would be rewritten on each call.
        markAll();
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        for (const QString &entry : entries) {
            QCOMPARE(readFile(installed(entry)), QByteArray("kept"));
        }
    }

    void missingAssetFailsAfterTheEarlierEntries() {
        ScopedFakeDirectories dirs;
        TestAssets assets;
        // This removes the manifest line along with the file.
        assets.remove("models/digital-art-4x.bin");

        try {
            waitForTask(NativeBridge::prepareModel(ModelType::anime));
            QFAIL("installation with a missing asset succeeded");
        } catch (const PlatformError &error) {
            QVERIFY2(error.text().contains("assets/models/digital-art-4x.bin"), qPrintable(error.text()));
        }
        // Entries are installed in list order and the first failure stops the run: the program is
        // already in place, the .bin has no source, and the .param behind it is never reached.
        QCOMPARE(readFile(installed(program())), program().toUtf8());
        QVERIFY(!QFile::exists(installed("models/digital-art-4x.bin")));
        QVERIFY(!QFile::exists(installed("models/digital-art-4x.param")));

        // The same entry is tried again on the next call.
        assets.add("models/digital-art-4x.bin");
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        // The .param comes after the entry that failed, so its presence shows that the retry got
        // past that point.
        QVERIFY(QFile::exists(installed("models/digital-art-4x.param")));
    }
};

// The tests need no window system, so they run on a QCoreApplication. The .moc include must follow
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineSetup)
#include "tst_enginesetup.moc"
