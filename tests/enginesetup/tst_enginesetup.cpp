/*
 * Installs the offline engine and its models from a fake asset tree and checks what lands in the
 * engine folder. TestAssets fills the tree with files that hold their own key,
 * NativeBridge::prepareModel installs the entries of installList, and the tests read the installed
 * files back to see which asset went where. The asset base directory is shared by the process, so
 * TestAssets sets it on construction and resets it on destruction. In the install tests
 * ScopedFakeDirectories comes first, because engineDir() is expected below its application support
 * folder.
 */
#include "engine/engineplatform.h"
#include "engine/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "support/testsupport.h"

#include <QTest>

#include <QCoroTask>

namespace {

// An asset folder whose every file holds its own key, so a test can tell which asset went where.
class TestAssets {
public:
    // The lists of different models repeat the engine files, which are then just written again
    // with the same bytes. The base directory is the parent of "assets", since keys are looked up
    // below that folder.
    TestAssets() {
        for (ModelType model : allModelTypes) {
            for (const QString &entry : NativeBridge::installList(model)) {
                add(entry);
            }
        }
        AssetBundle::setBaseDir(m_dir.path());
    }
    // This body runs before m_dir is destroyed, so the base directory never points at a folder
    // that has already been deleted.
    ~TestAssets() { AssetBundle::setBaseDir({}); }
    // Empty bytes stand for "write the key itself", so an empty asset cannot be made with this
    // method.
    void add(const QString &entry, const QByteArray &bytes = {}) {
        writeFile(path(entry), bytes.isEmpty() ? entry.toUtf8() : bytes);
    }
    void remove(const QString &entry) { QFile::remove(path(entry)); }
    void removeAll() { QDir(m_dir.path() + "/assets").removeRecursively(); }
    QString path(const QString &entry) const { return m_dir.path() + "/assets/" + entry; }

private:
    QTemporaryDir m_dir;
};

QString program() {
    return enginePlatform().assetPrefix + enginePlatform().programName;
}

} // namespace

class TestEngineSetup : public QObject {
    Q_OBJECT

    QString engineDir() const { return waitForTask(NativeBridge::windowsEngineDir()); }
    // Only the last part of a key survives installation:
    // "windows/realesrgan-ncnn-vulkan/vcomp140.dll" ends up directly in the engine folder, while
    // "models/photo-4x.bin" keeps its models folder.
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
        const QStringList engine{"linux/realesrgan-ncnn-vulkan/realesrgan-ncnn-vulkan"};
#endif
        // The comparison covers the order too: engine files, then .bin, then .param.
        // missingAssetFailsAfterTheEarlierEntries depends on that order.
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
        // The engine folder comes back with the platform's own separators, so the expected path is
        // converted before comparing.
        QCOMPARE(engineDir(), QDir::toNativeSeparators(dirs->applicationSupport() + "/" +
                                                       enginePlatform().engineFolderName));
        for (const QString &entry : NativeBridge::installList(ModelType::anime)) {
            QCOMPARE(readFile(installed(entry)), entry.toUtf8());
        }
        QVERIFY(!QFile::exists(installed("models/photo-4x.bin")));
#ifndef Q_OS_WIN
        QVERIFY(QFileInfo(installed(program())).isExecutable());
#endif

        // A newer engine in the assets must not replace the installed one: only missing files are written.
        assets.add(program(), "newer engine");
        waitForTask(NativeBridge::prepareModel(ModelType::standard));
        QCOMPARE(readFile(installed(program())), program().toUtf8());
        QCOMPARE(readFile(installed("models/photo-4x.bin")), QByteArray("models/photo-4x.bin"));
        QCOMPARE(readFile(installed("models/photo-4x.param")), QByteArray("models/photo-4x.param"));

        // Once installed, nothing is read from the assets again.
        assets.removeAll();
        // With the asset folder gone, a call that still tried to read an asset would throw, so the
        // second call needs no comparison of its own.
        QCOMPARE(waitForTask(NativeBridge::prepareModel(ModelType::anime)), QString("Offline engine ready"));
        waitForTask(NativeBridge::prepareModel(ModelType::standard));
    }

    void emptyFileIsRewrittenDamagedOneIsKept() {
        ScopedFakeDirectories dirs;
        TestAssets assets;
        waitForTask(NativeBridge::prepareModel(ModelType::anime));

        // An empty file counts as missing and is written again. Any other content is kept without
        // a look at its bytes, which is why "damaged" survives the second call.
        writeFile(installed(program()), {});
        writeFile(installed("models/digital-art-4x.bin"), "damaged");
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        QCOMPARE(readFile(installed(program())), program().toUtf8());
        QCOMPARE(readFile(installed("models/digital-art-4x.bin")), QByteArray("damaged"));
    }

    // Entries are installed in list order and the first failure stops the run: the engine is in
    // place, the .bin is missing, and the .param after it was never reached.
    void missingAssetFailsAfterTheEarlierEntries() {
        ScopedFakeDirectories dirs;
        TestAssets assets;
        assets.remove("models/digital-art-4x.bin");

        try {
            waitForTask(NativeBridge::prepareModel(ModelType::anime));
            QFAIL("installation with a missing asset succeeded");
        } catch (const PlatformError &error) {
            QVERIFY2(error.text().contains("assets/models/digital-art-4x.bin"), qPrintable(error.text()));
        }
        QCOMPARE(readFile(installed(program())), program().toUtf8());
        QVERIFY(!QFile::exists(installed("models/digital-art-4x.bin")));
        QVERIFY(!QFile::exists(installed("models/digital-art-4x.param")));

        // The same entry is tried again on the next call.
        assets.add("models/digital-art-4x.bin");
        waitForTask(NativeBridge::prepareModel(ModelType::anime));
        // The .param comes after the .bin in the list, so its presence shows that the second call
        // got past the entry that failed before.
        QVERIFY(QFile::exists(installed("models/digital-art-4x.param")));
    }
};

QTEST_GUILESS_MAIN(TestEngineSetup)
#include "tst_enginesetup.moc"
