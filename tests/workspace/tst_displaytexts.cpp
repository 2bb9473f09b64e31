// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/displaytexts.h"

#include <QRegularExpression>
#include <QTest>

// The texts the screens show: what each is built from, not its wording.
class TestDisplayTexts : public QObject {
    Q_OBJECT

    static bool hasNumbersInOrder(const QString &text, const QList<int> &numbers) {
        QList<int> found;
        for (auto match = QRegularExpression("\\d+").globalMatch(text); match.hasNext();) {
            found << match.next().captured().toInt();
        }
        return found == numbers;
    }

private Q_SLOTS:
    // Counts are filled in, completed before total, also for large queues; an empty queue gets
    // a text of its own without numbers; the wide bar's subtitle does not count at all.
    void topBarCounts_data() {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("completed");
        QTest::newRow("2 of 5") << 5 << 2;
        QTest::newRow("none done") << 3 << 0;
        QTest::newRow("all done") << 7 << 7;
        QTest::newRow("a large queue") << 150000 << 12345;
    }
    void topBarCounts() {
        QFETCH(int, jobs);
        QFETCH(int, completed);
        DisplayTexts texts;
        QVERIFY2(hasNumbersInOrder(texts.progressPillText(jobs, completed), {completed, jobs}),
                 qPrintable(texts.progressPillText(jobs, completed)));
        QVERIFY2(hasNumbersInOrder(texts.topBarSubtitle(false, jobs, completed), {completed, jobs}),
                 qPrintable(texts.topBarSubtitle(false, jobs, completed)));
        QCOMPARE(texts.topBarSubtitle(true, jobs, completed), texts.topBarSubtitle(true, 0, 0));
        QVERIFY(!texts.topBarSubtitle(true, jobs, completed).contains(QRegularExpression("\\d")));
    }
    void emptyQueueTexts() {
        DisplayTexts texts;
        for (const QString &text : {texts.progressPillText(0, 0), texts.topBarSubtitle(false, 0, 0)}) {
            QVERIFY2(!text.isEmpty() && !text.contains(QRegularExpression("\\d")), qPrintable(text));
        }
        QVERIFY(texts.progressPillText(0, 0) != texts.progressPillText(1, 0));
    }

    void scaleTexts() {
        DisplayTexts texts;
        for (const int scale : {1, 4, 16}) {
            QVERIFY(hasNumbersInOrder(texts.scaleText(scale), {scale}));
            QVERIFY(texts.scaleSelectedText(scale).startsWith(texts.scaleText(scale)));
            QVERIFY(texts.scaleSelectedText(scale) != texts.scaleText(scale));
        }
    }

    // A job's error is shown as it is, instead of the hint; a picture that failed to load is
    // named by which one it was (the result, or the source under either tag).
    void viewerTexts() {
        DisplayTexts texts;
        QVERIFY(texts.viewerTitle(true) != texts.viewerTitle(false));
        QVERIFY(texts.viewerFooter(true, QString()) != texts.viewerFooter(false, QString()));
        const QString error = QStringLiteral("Exception: Could not resize Windows output.");
        QCOMPARE(texts.viewerFooter(false, error), error);
        QCOMPARE(texts.viewerFooter(true, error), error);
        QVERIFY(!texts.compareImageError(QStringLiteral("after")).isEmpty());
        QVERIFY(texts.compareImageError(QStringLiteral("after")) !=
                texts.compareImageError(QStringLiteral("before")));
        QCOMPARE(texts.compareImageError(QStringLiteral("preview")),
                 texts.compareImageError(QStringLiteral("before")));
    }
};

QTEST_GUILESS_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
