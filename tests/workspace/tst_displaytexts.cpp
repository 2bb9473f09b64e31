#include "workspace/displaytexts.h"

#include <QTest>

// The texts the screens show: the top bar's counts, the scale and the compare viewer.
class TestDisplayTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topBarTexts_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("completed");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("pill");
        QTest::newRow("wide, empty") << true << 0 << 0 << "Private, on-device AI upscaling"
                                     << "No images";
        QTest::newRow("wide, 2 of 5") << true << 5 << 2 << "Private, on-device AI upscaling"
                                      << "2 of 5 complete";
        QTest::newRow("narrow, empty") << false << 0 << 0 << "No images added"
                                       << "No images";
        QTest::newRow("narrow, 2 of 5") << false << 5 << 2 << "2/5 complete"
                                        << "2 of 5 complete";
        QTest::newRow("narrow, none done") << false << 3 << 0 << "0/3 complete"
                                           << "0 of 3 complete";
    }
    void topBarTexts() {
        QFETCH(bool, wide);
        QFETCH(int, jobs);
        QFETCH(int, completed);
        QFETCH(QString, subtitle);
        QFETCH(QString, pill);
        DisplayTexts texts;
        QCOMPARE(texts.topBarSubtitle(wide, jobs, completed), subtitle);
        QCOMPARE(texts.progressPillText(jobs, completed), pill);
    }

    void scaleTexts() {
        DisplayTexts texts;
        QCOMPARE(texts.scaleText(4), QStringLiteral("4x"));
        QCOMPARE(texts.scaleSelectedText(16), QStringLiteral("16x selected"));
    }

    void viewerTexts() {
        DisplayTexts texts;
        QCOMPARE(texts.viewerTitle(true), QStringLiteral("Before / After"));
        QCOMPARE(texts.viewerTitle(false), QStringLiteral("Original preview"));
        QCOMPARE(texts.viewerFooter(true, QString()),
                 QStringLiteral("Pinch to zoom, drag image to inspect, drag or tap the line to compare"));
        QCOMPARE(texts.viewerFooter(false, QString()),
                 QStringLiteral("Upscale this image to compare before and after"));
        QCOMPARE(texts.viewerFooter(false, QStringLiteral("Exception: Could not resize Windows output.")),
                 QStringLiteral("Exception: Could not resize Windows output."));
        QCOMPARE(texts.compareImageError(QStringLiteral("after")),
                 QStringLiteral("Upscaled image could not be loaded"));
        QCOMPARE(texts.compareImageError(QStringLiteral("before")),
                 QStringLiteral("Preview image could not be loaded"));
        QCOMPARE(texts.compareImageError(QStringLiteral("preview")),
                 QStringLiteral("Preview image could not be loaded"));
    }
};

QTEST_GUILESS_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
