// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/batchestimate.h"
#include "bridge/batchinputs.h"
#include "bridge/batchshard.h"
#include "platform/errors.h"
#include "translations/translations.h"

#include "support/files.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Runs the collection with the given bytes as its standard input, so a test can feed a list named
// "-" without touching the process's real one. The buffer has to be open for reading before it is
// handed over, and it lives only for this call.
QList<BatchInput> collect(const BatchSource &source, const QByteArray &standardInput = {}) {
    QBuffer input;
    input.setData(standardInput);
    input.open(QIODevice::ReadOnly);
    return BatchInputs::collect(source, input);
}

// Keeps order and repeats, so comparing the result with a list also checks the sequence of the
// inputs and that duplicates survive.
QStringList keys(const QList<BatchInput> &inputs) {
    QStringList found;
    for (const BatchInput &input : inputs) {
        found << input.key;
    }
    return found;
}

// Names as a film's frames, a camera's folders and a training set have them.
QStringList syntheticNames(int count, int offset = 0) {
    QStringList names;
    // The number is part of each name and its remainder by 3 picks the pattern, so ranges that
    // don't overlap give names that don't repeat. For example 0, 1 and 2 give
    // frames/shot.000000.png, 2019/2/IMG_00001.jpg and set/2.webp.
    for (int i = offset; i < offset + count; ++i) {
        switch (i % 3) {
        case 0:
            names << QStringLiteral("frames/shot.%1.png").arg(i, 6, 10, QLatin1Char('0'));
            break;
        case 1:
            names << QStringLiteral("2019/%1/IMG_%2.jpg").arg(i % 12 + 1).arg(i, 5, 10, QLatin1Char('0'));
            break;
        default:
            names << QStringLiteral("set/%1.webp").arg(i);
            break;
        }
    }
    return names;
}

} // namespace

// Qt Test calls each slot once, or once per row where a slot of the same name ending in _data
// fills a table. Only the translations are shared between the tests; files and buffers are made
// anew in each.
class TestBatchInputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The tests compare message texts literally, so the language is fixed to English whatever the
    // locale of the machine.
    void initTestCase() { Translations::install(*QCoreApplication::instance(), QLocale(QLocale::English)); }

    void parseShard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // 0: refused
        QTest::addColumn<int>("count");
        QTest::newRow("first of three") << "1/3" << 1 << 3;
        QTest::newRow("last of three") << "3/3" << 3 << 3;
        QTest::newRow("one share") << "1/1" << 1 << 1;
        QTest::newRow("zero") << "0/3" << 0 << 0;
        QTest::newRow("past the count") << "4/3" << 0 << 0;
        QTest::newRow("no count") << "2" << 0 << 0;
        QTest::newRow("negative") << "-1/3" << 0 << 0;
        QTest::newRow("spaces") << "1 / 3" << 0 << 0;
        // 99999999999 does not fit a 32-bit int, so it must be refused rather than wrap round to
        // some other count.
        QTest::newRow("too large") << "1/99999999999" << 0 << 0;
    }
    void parseShard() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, count);
        const std::optional<BatchShard> shard = BatchShard::parse(text);
        // Index doubles as the expected outcome: shares count from 1, so 0 can stand for a refused
        // text. The count of a refused row is not compared.
        QCOMPARE(shard.has_value(), index > 0);
        if (shard) {
            QCOMPARE(shard->index, index);
            QCOMPARE(shard->count, count);
        }
    }

    // The hash is documented so that scripts can compute a file's share themselves: its values
    // must never change.
    void hashIsFixed() {
        QCOMPARE(BatchShard::hash(u""), Q_UINT64_C(0xefd01f60ba992926));
        QCOMPARE(BatchShard::hash(u"a/b.png"), Q_UINT64_C(0x7e75fb472d42b2f1));
        QCOMPARE(BatchShard::hash(QString::fromUtf8("2019/Überblick.jpg")), Q_UINT64_C(0x9bd5f46ca3390ab9));
        // The hash on the line above leaves remainder 1 when divided by 3, which matches share 2
        // with shares counted from 1.
        QCOMPARE(BatchShard::shareOf(QString::fromUtf8("2019/Überblick.jpg"), 3), 2);
    }

    // Every input falls in exactly one share, each share keeps its inputs when others are
    // added, and for a large batch the shares are within a few percent of equal size.
    void sharesAreDisjointCompleteStableAndBalanced_data() {
        QTest::addColumn<int>("count");
        for (int count : {2, 3, 4, 7, 10, 16}) {
            QTest::addRow("%d shares", count) << count;
        }
    }
    void sharesAreDisjointCompleteStableAndBalanced() {
        QFETCH(int, count);
        const QStringList names = syntheticNames(100000);
        QList<int> sizes(count, 0);
        QHash<QString, int> shareOf;
        for (const QString &name : names) {
            int taking = 0;
            // Asks every share instead of stopping at the first that takes the name, so an overlap
            // shows as well as a gap.
            for (int k = 1; k <= count; ++k) {
                if (BatchShard{k, count}.takes(name)) {
                    ++taking;
                    shareOf.insert(name, k);
                    ++sizes[k - 1];
                }
            }
            // 0 would mean an image that no machine does, 2 or more an image done twice.
            QCOMPARE(taking, 1);
        }
        const double mean = double(names.size()) / count;
        for (int size : sizes) {
            // With 16 shares the mean is 6250, so each size must lie strictly between 6000 and
            // 6500. The names are fixed, so the result is the same on each run.
            QVERIFY2(std::abs(size - mean) / mean < 0.04,
                     qPrintable(QStringLiteral("%1 of %2 in one share").arg(size).arg(mean)));
        }
        // More files arrive (and take their own shares): the first ones stay where they were.
        for (const QString &name : syntheticNames(20000, 100000)) {
            QVERIFY(BatchShard::shareOf(name, count) >= 1 && BatchShard::shareOf(name, count) <= count);
        }
        for (const QString &name : names) {
            // Also ties the two ways of asking together: the recorded share came from takes(),
            // this one comes from shareOf(). A name missing from the hash would give 0, which is
            // no share.
            QCOMPARE(BatchShard::shareOf(name, count), shareOf.value(name));
        }
    }

    // The paths of a list, whatever their names; NUL-separated ones may even hold line ends.
    void readList_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("nul");
        QTest::addColumn<QStringList>("expected");
        // The empty line is dropped, but spaces around a name are part of it and stay.
        QTest::newRow("lines") << QByteArray("a.png\nsub dir/b c.jpg\n\n  spaced  \n") << false
                               << QStringList{"a.png", "sub dir/b c.jpg", "  spaced  "};
        QTest::newRow("last line without its end")
            << QByteArray("a.png\nb.png") << false << QStringList{"a.png", "b.png"};
        // The length is given because the bytes contain NULs, at which a plain C string would end:
        // 12 + 1 + 9 + 2 = 24. The second NUL in a row makes an empty entry, which is dropped.
        QTest::newRow("NUL-separated with line ends in names")
            << QByteArray("one\nline.png\0two\r\n.png\0\0", 24) << true
            << QStringList{"one\nline.png", "two\r\n.png"};
        QTest::newRow("UTF-8") << QByteArray("Fotos/Überblick.png\n写真.jpg\n") << false
                               << QStringList{QString::fromUtf8("Fotos/Überblick.png"),
                                              QString::fromUtf8("写真.jpg")};
        QTest::newRow("empty") << QByteArray() << false << QStringList{};
    }
    void readList() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, nul);
        QFETCH(QStringList, expected);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QStringList texts;
        for (const BatchInputs::ListEntry &entry : BatchInputs::readList(buffer, nul)) {
            QVERIFY(!entry.tooLong);
            texts << entry.text;
        }
        QCOMPARE(texts, expected);
    }

    // An entry too long to be a path is refused without being kept whole.
    void overlongEntryIsRefused() {
        QByteArray bytes = QByteArray(1 << 20, 'x') + "\nnext.png\n";
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QList<BatchInputs::ListEntry> entries = BatchInputs::readList(buffer, false);
        // The rest of the long line is skipped up to its end; it must not come back as further
        // entries, nor swallow the path after it.
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.first().tooLong);
        QCOMPARE(entries.first().text.size(), BatchInputs::maxPathBytes);
        QCOMPARE(entries.last().text, QString("next.png"));
        // The same bytes through the whole collection: the entry stays in the result with a
        // problem attached, and nothing is thrown.
        const QList<BatchInput> inputs = collect({{}, "-", false, false, std::nullopt}, bytes);
        QCOMPARE(inputs.first().problem.value_or(QString()), QString("the path is longer than 4096 bytes"));
    }

    // Keys and the folders results go to: relative to the folder an input was found in, or
    // the path as written for one given on its own (as an argument or in a list).
    void keysAndSubfolders() {
        QTemporaryDir root;
        const QDir dir(root.path());
        for (const char *file : {"in/2019/a.jpg", "in/b.png", "in/2019/deep/c.webp", "lone.png"}) {
            writeFile(dir.filePath(file), "x");
        }
        const QString previous = QDir::currentPath();
        // The sources are given as relative paths, so the working folder must be the temporary one
        // while they are collected.
        QDir::setCurrent(root.path());
        writeFile("list.txt", "./lone.png\nin/2019\n");
        const QList<BatchInput> inputs =
            collect({{"in", "lone.png"}, QString("list.txt"), false, true, std::nullopt});
        // Restored before the checks, since a failing QCOMPARE returns from the test at once and
        // would leave later tests in a removed folder.
        QDir::setCurrent(previous);

        // Arguments come first, then the list's entries. Four files give seven inputs because
        // those reached twice are kept twice, with "./lone.png" losing its "./" and in/2019 giving
        // keys relative to itself.
        QCOMPARE(keys(inputs), (QStringList{"2019/a.jpg", "2019/deep/c.webp", "b.png", "lone.png", "lone.png",
                                            "a.jpg", "deep/c.webp"}));
        QCOMPARE(inputs.at(1).subfolder, QString("2019/deep"));
        QCOMPARE(inputs.at(2).subfolder, QString());
        QCOMPARE(inputs.at(6).subfolder, QString("deep"));
        QVERIFY(inputs.at(0).fromFolder && !inputs.at(3).fromFolder);
        QCOMPARE(inputs.at(3).path, QDir::toNativeSeparators(dir.filePath("lone.png")));
    }

    void resultsFolderIsNoSource() {
        QTemporaryDir root;
        writeFile(root.filePath("out/x.png"), "x");
        // The same folder is both source and results folder. It yields one entry with a problem
        // naming the option, not an exception.
        const QList<BatchInput> inputs =
            collect({{root.filePath("out")}, {}, false, true, root.filePath("out")});
        QCOMPARE(inputs.size(), 1);
        QVERIFY(inputs.first().problem && inputs.first().problem->contains("--output"));
    }

    void missingListFails() {
        // A list that cannot be opened ends the whole collection, unlike a bad entry, which is
        // reported on its own input.
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 collect({{}, QString("/nowhere/list.txt"), false, false, {}}));
    }

    void remainingTexts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hours and minutes") << 9300.0 << 300 << "about 2 h 35 min left for 300 images";
        // 10790 s is 179.8 minutes, rounded to 180 before it is split, so the text has neither "2
        // h 60 min" nor "3 h 0 min".
        QTest::newRow("whole hours") << 10790.0 << 2 << "about 3 h left for 2 images";
        QTest::newRow("minutes, one image") << 130.0 << 1 << "about 2 min left for 1 image";
        QTest::newRow("rounded up to a minute") << 50.0 << 4 << "about 1 min left for 4 images";
        // 20 s rounds to 0 minutes, which gets its own wording, while the 50 s above round to 1.
        QTest::newRow("under a minute") << 20.0 << 1 << "less than a minute left for 1 image";
        QTest::newRow("days stay hours") << 200000.0 << 9 << "about 55 h 33 min left for 9 images";
    }
    void remainingTexts() {
        QFETCH(double, seconds);
        QFETCH(int, images);
        QFETCH(QString, expected);
        QCOMPARE(BatchEstimate::remainingText(seconds, images), expected);
    }
};

// Creates a QCoreApplication without any GUI, the instance that initTestCase dereferences.
QTEST_GUILESS_MAIN(TestBatchInputs)
#include "tst_batchinputs.moc"
