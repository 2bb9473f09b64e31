// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the real engine assets into a temporary application-support folder and runs the
// installed engine with each model on a small picture.

#include "installedengine.h"

#include "bridge/nativebridge.h"
#include "platform/syncwait.h"

#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QImage>
#include <QTest>

// Checks installation and engine together: each row prepares one model, asks the bridge for the
// engine folder, runs the engine there on a 16 x 12 PNG and decodes what it wrote. The folder is
// asked for only once the preparation has been waited for.
class TestEngineSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installedEngineUpscalesWithEachModel_data() {
        QTest::addColumn<ModelType>("model");
        for (ModelType model : allModelTypes) {
            QTest::newRow(qPrintable(engineModelName(model))) << model;
        }
    }

    void installedEngineUpscalesWithEachModel() {
        QFETCH(ModelType, model);
        ScopedFakeDirectories folders;

        QCOMPARE(waitForTask(NativeBridge::prepareModel(model)), QString("Offline engine ready"));
        const QString engineDir = waitForTask(NativeBridge::windowsEngineDir());

        const QString input = folders.root() + "/in.png";
        const QString output = folders.root() + "/out.png";
        QVERIFY(!fixtures::writeImage(input, fixtures::softGradient(QSize(16, 12))).isEmpty());

        const EngineRun run = runInstalledEngine(engineDir, engineModelName(model), input, output);
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        const QImage result(output, "PNG");
        // Exit code 0 does not prove that a picture was written, so the output must decode as PNG
        // too.
        QVERIFY2(!result.isNull(), qPrintable(run.log));
        // Four times the input on each side: 16 x 4 = 64 and 12 x 4 = 48.
        QCOMPARE(result.size(), QSize(64, 48));
    }
};

QTEST_GUILESS_MAIN(TestEngineSmoke)
#include "tst_enginesmoke.moc"
