// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errors.h"
#include "platform/preferencesstore.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The QSettings store, each test on an INI file of its own in a temporary folder.
class TestPreferencesStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void textComesBackUnchanged_data();
    void textComesBackUnchanged();
    void valueThatIsNotTextFails_data();
    void valueThatIsNotTextFails();
    void unwritableStoreFails();

private:
    QTemporaryDir m_dir;
};

void TestPreferencesStore::textComesBackUnchanged_data() {
    QTest::addColumn<QString>("text");
    // The INI form gives commas, quotes, a leading @ and backslashes meanings of its own.
    QTest::newRow("record") << QStringLiteral(R"({"points":5,"lastOpenDay":"a, \"b\" \\ c"})");
    QTest::newRow("leading at") << QStringLiteral("@Variant(x)");
    QTest::newRow("empty") << QString();
    QTest::newRow("lines and accents") << QStringLiteral("one\ntwo\t\u00e9\u4e2d");
}

void TestPreferencesStore::textComesBackUnchanged() {
    QFETCH(QString, text);
    const QString file =
        m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
    QVERIFY(!SettingsPreferences(file).readText(QStringLiteral("entry")));
    SettingsPreferences(file).writeText(QStringLiteral("entry"), text);
    // A new store object reads the file afresh, as the next run of the app would.
    const std::optional<QString> read = SettingsPreferences(file).readText(QStringLiteral("entry"));
    QVERIFY(read);
    QCOMPARE(*read, text);
}

void TestPreferencesStore::valueThatIsNotTextFails_data() {
    QTest::addColumn<QByteArray>("iniLine");
    QTest::newRow("list") << QByteArray("entry=a, b");
    QTest::newRow("number") << QByteArray("entry=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)");
}

void TestPreferencesStore::valueThatIsNotTextFails() {
    QFETCH(QByteArray, iniLine);
    const QString file =
        m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-bad.ini"));
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\n" + iniLine + "\n");
    ini.close();
    QVERIFY_THROWS_EXCEPTION(PlatformError, SettingsPreferences(file).readText(QStringLiteral("entry")));
}

void TestPreferencesStore::unwritableStoreFails() {
    // A folder cannot be made under a plain file, even by root.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QFile plain(blocker);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    SettingsPreferences store(blocker + QStringLiteral("/prefs.ini"));
    QVERIFY_THROWS_EXCEPTION(PlatformError, store.writeText(QStringLiteral("entry"), QStringLiteral("{}")));
}

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferencesstore.moc"
