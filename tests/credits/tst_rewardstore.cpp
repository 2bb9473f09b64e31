// SPDX-License-Identifier: GPL-3.0-or-later
#include "creditfakes.h"

#include "credits/loadrewards.h"
#include "credits/rewardstore.h"
#include "platform/syncwait.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

// The "entry not text" row further down spells this key out inside its expected message, so the
// two must change together.
const QString storedKey = QStringLiteral("corvane_upscale_rewards_v1");

// The record expected when neither place yields a usable one. It has 0 points and a streak of 0,
// where defaults() has 5 and 1, so a comparison tells a new record from an empty object that was
// read.
QString fresh(const QString &day) {
    return QStringLiteral("{\"points\":0,\"dailyStreak\":0,\"totalUpscales\":0,\"rewardedAdsWatched\":0,"
                          "\"lastOpenDay\":\"%1\",\"lastDailyClaimDay\":\"\",\"canClaimDaily\":false,"
                          "\"dailyClaimCredits\":1}")
        .arg(day);
}

// A record as the app writes it: every field away from its defaults.
const QString kept = QStringLiteral(
    "{\"points\":42,\"dailyStreak\":7,\"totalUpscales\":130,\"rewardedAdsWatched\":3,"
    "\"lastOpenDay\":\"2020-01-01\",\"lastDailyClaimDay\":\"2019-12-31\",\"canClaimDaily\":true,"
    "\"dailyClaimCredits\":2}");

// What an object with none of the keys reads as.
QString defaults(const QString &replace = {}, const QString &with = {}) {
    // Key order and spacing matter here, because the tests compare this text byte for byte with
    // what was stored.
    QString text =
        QStringLiteral("{\"points\":5,\"dailyStreak\":1,\"totalUpscales\":0,\"rewardedAdsWatched\":0,"
                       "\"lastOpenDay\":\"\",\"lastDailyClaimDay\":\"\",\"canClaimDaily\":false,"
                       "\"dailyClaimCredits\":1}");
    // A search text that does not occur changes nothing and raises no error, so a mistyped one
    // leaves the row expecting plain defaults.
    return replace.isEmpty() ? text : text.replace(replace, with);
}

// A file that cannot be opened reads as empty, just like a file of zero bytes. That lets a polling
// comparison start before the file exists.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here returns only from this function: the failure is recorded, but the calling
// test carries on. The file is closed on return, so its bytes are on disk before the caller starts
// a load.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Tests that load build their own ScopedCreditServices, so each row begins with empty preferences
// and a new folder. Its destructor uninstalls the fakes even when a failed check returns early.
class TestRewardStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves Qt's own writable locations away from the user's real folders, for code that
    // asks Qt for them directly.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void loadNormalisesBothPlaces_data();
    void loadNormalisesBothPlaces();
    void decodeRejectsWhatIsNotARecord_data();
    void decodeRejectsWhatIsNotARecord();
    void dayKeyIsTheLocalDate();
    void loadStartedWithoutWaitingWritesBothPlaces();
    void failedLoadWritesTheDebugLineAndKeepsTheFile_data();
    void failedLoadWritesTheDebugLineAndKeepsTheFile();
};

// Each row: what the preferences entry and the backup file hold at start-up (a null value for
// "nothing there"), and the stored form that both must hold afterwards, byte for byte. %TODAY%
// stands for today's day key.
void TestRewardStore::loadNormalisesBothPlaces_data() {
    QTest::addColumn<QVariant>("entry");
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QString>("expected");

    // Null means no file is written. QByteArray("") in the last row is empty but not null, so that
    // row does create a file of zero bytes.
    const QByteArray noFile;
    const QVariant noEntry;
    QTest::newRow("first start: nothing stored") << noEntry << noFile << fresh(QStringLiteral("%TODAY%"));
    // The old lastOpenDay survives: loading on a later day neither moves the date nor resets the
    // claim flag.
    QTest::newRow("later day: stored record kept") << QVariant(kept) << noFile << kept;
    // QVariant turns a C string into a QString, so the fake store accepts these entries as text.
    QTest::newRow("empty object: defaults written in full") << QVariant("{}") << noFile << defaults();
    // A null counts as a missing key, so points becomes 5 and not 0. The unknown key disappears
    // when the record is written back.
    QTest::newRow("nulls and unknown keys")
        << QVariant(R"({"points":null,"lastOpenDay":null,"bonus":9})") << noFile << defaults();
    // Rounding down would turn -2.5 into -3; the expected -2 rules that out.
    QTest::newRow("fractions truncated toward zero")
        << QVariant(R"({"points":3.9,"dailyStreak":-2.5})") << noFile
        << defaults(QStringLiteral("\"points\":5,\"dailyStreak\":1"),
                    QStringLiteral("\"points\":3,\"dailyStreak\":-2"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Reading it through a double would
    // give a number ending in 992.
    QTest::newRow("64-bit integers exact")
        << QVariant(R"({"points":9007199254740993,"totalUpscales":-9223372036854775808})") << noFile
        << defaults(
               QStringLiteral("\"points\":5,\"dailyStreak\":1,\"totalUpscales\":0"),
               QStringLiteral(
                   "\"points\":9007199254740993,\"dailyStreak\":1,\"totalUpscales\":-9223372036854775808"));
    // defaults() swaps a single passage, so the second field is replaced on the text it returns.
    QTest::newRow("beyond 64 bits saturates")
        << QVariant(R"({"points":1e300,"dailyClaimCredits":-1e30})") << noFile
        << defaults(QStringLiteral("\"points\":5"), QStringLiteral("\"points\":9223372036854775807"))
               .replace(QStringLiteral("\"dailyClaimCredits\":1"),
                        QStringLiteral("\"dailyClaimCredits\":-9223372036854775808"));
    // Text under the flag is read as false and the record stays valid, whereas text under a number
    // field rejects the whole record.
    QTest::newRow("flag only for JSON true")
        << QVariant(R"({"canClaimDaily":"true"})") << noFile << defaults();
    // The word false occurs just once in the default text, so this changes canClaimDaily alone.
    QTest::newRow("flag set") << QVariant(R"({"canClaimDaily":true})") << noFile
                              << defaults(QStringLiteral("false"), QStringLiteral("true"));
    // The number becomes its digits and the array becomes its compact JSON text; neither causes a
    // rejection.
    QTest::newRow("any value under a text key becomes text")
        << QVariant(R"({"lastOpenDay":20250307,"lastDailyClaimDay":[1.5,true]})") << noFile
        << defaults(QStringLiteral("\"lastOpenDay\":\"\",\"lastDailyClaimDay\":\"\""),
                    QStringLiteral("\"lastOpenDay\":\"20250307\",\"lastDailyClaimDay\":\"[1.5,true]\""));
    QTest::newRow("texts escaped as JSON")
        << QVariant(QStringLiteral("{\"lastOpenDay\":\"a\\\"b\\\\c\\n\u00e9\"}")) << noFile
        << defaults(QStringLiteral("\"lastOpenDay\":\"\""),
                    QStringLiteral("\"lastOpenDay\":\"a\\\"b\\\\c\\n\u00e9\""));
    // One field of the wrong type discards the whole entry, not just that field. The backup's
    // record then overwrites the damaged entry too.
    QTest::newRow("text under points: backup used") << QVariant(R"({"points":"7"})") << kept.toUtf8() << kept;
    QTest::newRow("entry not JSON: backup used") << QVariant("{\"points\":") << kept.toUtf8() << kept;
    QTest::newRow("entry an array: backup used") << QVariant("[1,2]") << kept.toUtf8() << kept;
    QTest::newRow("no entry: backup used") << noEntry << kept.toUtf8() << kept;
    // A readable entry is taken even when it holds nothing. The fuller backup is then overwritten
    // with the defaults.
    QTest::newRow("entry wins over backup") << QVariant("{}") << kept.toUtf8() << defaults();
    QTest::newRow("both damaged: fresh record")
        << QVariant(R"({"dailyStreak":true})") << QByteArray(R"({"totalUpscales":"1"})")
        << fresh(QStringLiteral("%TODAY%"));
    // Blanks between the braces are legal JSON, so this is an empty object of exactly
    // maxBackupBytes bytes. The limit itself is still accepted; the "backup too large" row goes
    // one byte past it.
    QByteArray atLimit(RewardStore::maxBackupBytes, ' ');
    atLimit.front() = '{';
    atLimit.back() = '}';
    QTest::newRow("backup at the size limit") << noEntry << atLimit << defaults();
    QTest::newRow("empty backup file: fresh record")
        << noEntry << QByteArray("") << fresh(QStringLiteral("%TODAY%"));
}

void TestRewardStore::loadNormalisesBothPlaces() {
    QFETCH(QVariant, entry);
    QFETCH(QByteArray, backup);
    QFETCH(QString, expected);
    ScopedCreditServices services;
    if (entry.isValid()) {
        services.preferences().set(storedKey, entry);
    }
    const QString file = waitForTask(RewardStore::backupFile());
    QCOMPARE(file,
             QDir::toNativeSeparators(services.root() + QStringLiteral("/support/corvane_rewards.json")));
    if (!backup.isNull()) {
        writeAll(file, backup);
    }

    // The day is read before and after the load. If midnight falls between, either day could be
    // the stored one, so the row is skipped instead of failing by chance.
    const QString today = RewardStore::dayKey(QDateTime::currentDateTime());
    const RewardState state = waitForTask(RewardStore::load());
    if (RewardStore::dayKey(QDateTime::currentDateTime()) != today) {
        QSKIP("The date changed during the load");
    }
    // The marker is filled in only now, because the data rows are built before the row runs and
    // cannot know its date.
    expected.replace(QStringLiteral("%TODAY%"), today);

    QCOMPARE(services.preferences().value(storedKey), QVariant(expected));
    QCOMPARE(readAll(file), expected.toUtf8());
    QCOMPARE(state.toStoredText(), expected);
    // Decoding the stored text must give back an equal state, so a second load would change
    // nothing.
    const std::optional<RewardState> readBack = RewardStore::decode(expected);
    QVERIFY(readBack);
    QVERIFY(*readBack == state);
}

void TestRewardStore::decodeRejectsWhatIsNotARecord_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("cut short") << QStringLiteral("{\"points\":1");
    QTest::newRow("trailing garbage") << QStringLiteral("{} x");
    QTest::newRow("array") << QStringLiteral("[]");
    // The text inside the quotes looks like an object, but the JSON value is a string and must not
    // be unwrapped.
    QTest::newRow("string") << QStringLiteral("\"{}\"");
    QTest::newRow("null") << QStringLiteral("null");
    // From here on, each of the five number fields gets one value of a wrong type, so a missing
    // type check on a single field shows up.
    QTest::newRow("text under points") << QStringLiteral(R"({"points":"5"})");
    QTest::newRow("flag under dailyStreak") << QStringLiteral(R"({"dailyStreak":false})");
    QTest::newRow("array under totalUpscales") << QStringLiteral(R"({"totalUpscales":[1]})");
    QTest::newRow("object under rewardedAdsWatched") << QStringLiteral(R"({"rewardedAdsWatched":{}})");
    QTest::newRow("text under dailyClaimCredits") << QStringLiteral(R"({"dailyClaimCredits":"1"})");
}

// Rejection is an empty optional. An exception from decode() would fail the row as well.
void TestRewardStore::decodeRejectsWhatIsNotARecord() {
    QFETCH(QString, text);
    QVERIFY(!RewardStore::decode(text));
}

void TestRewardStore::dayKeyIsTheLocalDate() {
    QCOMPARE(RewardStore::dayKey(QDateTime(QDate(2025, 3, 7), QTime(23, 59), Qt::LocalTime)),
             QStringLiteral("2025-03-07"));
    // Qt's ISO date format gives no text for years past 9999, so a key built with it would fail
    // here.
    QCOMPARE(RewardStore::dayKey(QDateTime(QDate(12345, 11, 30), QTime(0, 0), Qt::LocalTime)),
             QStringLiteral("12345-11-30"));
    // In a zone an hour ahead of UTC this moment is already 2026-01-01. The expected key is
    // converted the same way, so the test holds in any zone.
    const QDateTime utc(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC);
    QCOMPARE(RewardStore::dayKey(utc), utc.toLocalTime().date().toString(Qt::ISODate));
    QCOMPARE(RewardState::initial(utc).lastOpenDay, RewardStore::dayKey(utc));
}

// The workspace starts the load and drops the task: it must still run to its end.
void TestRewardStore::loadStartedWithoutWaitingWritesBothPlaces() {
    ScopedCreditServices services;
    services.preferences().set(storedKey, QStringLiteral("{}"));
    const QString file = waitForTask(RewardStore::backupFile());
    loadRewards();
    // Nothing waits on the task, so the file is polled until the load has written it.
    QTRY_COMPARE(readAll(file), defaults().toUtf8());
    // This is compared once, without polling, so it relies on the preferences being written before
    // the backup file.
    QCOMPARE(services.preferences().value(storedKey), QVariant(defaults()));
}

// Each row breaks one place; the load must fail with the given text and leave the backup file
// as it was (a file it could not read is never replaced).
void TestRewardStore::failedLoadWritesTheDebugLineAndKeepsTheFile_data() {
    // This text selects the branch that sets up the damage in the test below; a name that matches
    // no branch would break nothing.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("textStart");

    QTest::newRow("entry not text") << "list entry"
                                    << "The preference \"corvane_upscale_rewards_v1\" holds";
    QTest::newRow("backup not UTF-8") << "bad utf-8"
                                      << "Exception: Backup file is not UTF-8 text";
    QTest::newRow("backup too large") << "large file"
                                      << "Exception: Backup file too large";
    QTest::newRow("backup a folder") << "folder"
                                     << "Cannot read file";
    // The read finds no backup in the missing folder, which is no error, so the failure comes only
    // when the new record is written.
    QTest::newRow("app folder gone") << "no folder"
                                     << "Cannot write file";
    QTest::newRow("preferences read-only") << "read-only"
                                           << "Preferences are read-only";
}

void TestRewardStore::failedLoadWritesTheDebugLineAndKeepsTheFile() {
    QFETCH(QString, failure);
    QFETCH(QString, textStart);
    ScopedCreditServices services;
    // The path is taken before anything is broken, so in the "no folder" row it still names the
    // file in the original folder.
    const QString file = waitForTask(RewardStore::backupFile());
    // A valid record, except where the file itself is what breaks.
    QByteArray backup = kept.toUtf8();
    if (failure == QLatin1String("bad utf-8")) {
        // The byte C3 opens a two-byte UTF-8 sequence, but 28 is not a valid second byte.
        backup = QByteArrayLiteral("{\"lastOpenDay\":\"\xc3\x28\"}");
    } else if (failure == QLatin1String("list entry")) {
        // The backup holds a valid record here, yet the load must fail: an entry that is not text
        // does not fall back to the file.
        services.preferences().set(storedKey, QStringList{kept});
    } else if (failure == QLatin1String("large file")) {
        // The two braces bring the blanks up to maxBackupBytes + 1, so the content is valid JSON
        // and only its size is wrong.
        backup = QByteArray(RewardStore::maxBackupBytes + 1 - 2, ' ').prepend('{').append('}');
    } else if (failure == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (failure == QLatin1String("no folder")) {
        // Unlike the constructor, setSupport() creates no folder.
        services.directories().setSupport(services.root() + QStringLiteral("/gone"));
    } else if (failure == QLatin1String("read-only")) {
        services.preferences().setFailWrites(true);
    }
    if (failure != QLatin1String("folder")) {
        writeAll(file, backup);
    }

    // The expectation must be set before the load starts. The test fails if no matching line
    // appears, and the escaping keeps the message from being read as a pattern.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^CorVane credit sync failed: ") +
                                                        QRegularExpression::escape(textStart)));
    // The wait must return normally: loadRewards() reports a failure through the debug line and
    // does not throw it.
    waitForTask(loadRewards());
    if (failure != QLatin1String("folder")) {
        QCOMPARE(readAll(file), backup);
    }
}

QTEST_GUILESS_MAIN(TestRewardStore)
#include "tst_rewardstore.moc"
