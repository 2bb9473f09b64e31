// SPDX-License-Identifier: GPL-3.0-or-later
// The README's "Many machines" recipe for GNU parallel, run for real: an ssh server of the
// test's own on 127.0.0.1, two of its ports standing for two hosts, with a host key and a user
// key made in the test's temporary folder (nothing of ~/.ssh or /etc/ssh is read or written);
// a nested folder of a dozen images split into three shards over the two hosts; one worker
// killed in the middle; then the same command again. Every image must end with exactly one
// result under its plain name, and nothing partial anywhere. Skipped only when no ssh server
// can be started at all.

#include "bridge/batchshard.h"
#include "enginetestsupport.h"
#include "support/imagefixtures.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace EngineTest;

namespace {

// Every process below the given one, deepest last.
QList<qint64> descendantsOf(qint64 root) {
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toLongLong(), pid);
        }
    }
    QList<qint64> found;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        for (const qint64 child : children.values(pending.takeFirst())) {
            found << child;
            pending << child;
        }
    }
    return found;
}

qint64 parentOf(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output) {
        *output = process.readAll();
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestParallelRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_sshd;
    bool m_madePrivsepFolder = false;
    QString m_user;
    QString m_parallel;

    QString path(const QString &name) const { return m_root.filePath(name); }

    // parallel, with the test's ssh and nothing of the user's home; ended with its whole
    // process group when it takes too long.
    int runParallel(const QString &command, QByteArray *log) {
        QProcess parallel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path("home"));
        environment.insert("PARALLEL_HOME", path("home/.parallel"));
        parallel.setProcessEnvironment(environment);
        parallel.setWorkingDirectory(m_root.path());
        parallel.setProcessChannelMode(QProcess::MergedChannels);
        parallel.setChildProcessModifier([] { ::setsid(); });
        parallel.start(m_parallel, {"--will-cite", "--ssh", "ssh -F " + path("ssh_config"), "--sshlogin",
                                    "1/host1,1/host2", command, ":::", "1", "2", "3"});
        if (!parallel.waitForStarted(10000)) {
            return -1;
        }
        // The event loop runs meanwhile, for the test's timers.
        QEventLoop waiting;
        connect(&parallel, &QProcess::finished, &waiting, &QEventLoop::quit);
        QTimer::singleShot(180000, &waiting, &QEventLoop::quit);
        if (parallel.state() != QProcess::NotRunning) {
            waiting.exec();
        }
        const bool finished = parallel.state() == QProcess::NotRunning;
        if (!finished) {
            ::kill(-pid_t(parallel.processId()), SIGKILL);
            parallel.waitForFinished(5000);
        }
        *log += parallel.readAll();
        return finished && parallel.exitStatus() == QProcess::NormalExit ? parallel.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString sshd = QFileInfo::exists("/usr/sbin/sshd") ? QString("/usr/sbin/sshd")
                                                                 : QStandardPaths::findExecutable("sshd");
        m_parallel = QStandardPaths::findExecutable("parallel");
        const QString sshKeygen = QStandardPaths::findExecutable("ssh-keygen");
        if (sshd.isEmpty() || sshKeygen.isEmpty() || QStandardPaths::findExecutable("ssh").isEmpty()) {
            QSKIP("no ssh server to start: openssh-server is not installed (scripts/install-deps.sh installs "
                  "it)");
        }
        QVERIFY2(!m_parallel.isEmpty(),
                 "GNU parallel is not installed (scripts/install-deps.sh installs it)");
        QVERIFY(m_root.isValid());
        // Reached over ssh as this same user, who must be able to go through the folder.
        QFile::setPermissions(m_root.path(),
                              QFile::permissions(m_root.path()) | QFile::ExeOther | QFile::ReadOther);
        QDir(m_root.path()).mkpath("home");
        QDir(m_root.path()).mkpath("tmp");
        m_user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);

        QByteArray output;
        QVERIFY2(run(sshKeygen,
                     {"-q", "-t", "ed25519", "-N", "", "-C", "corvane test host", "-f", path("host_key")},
                     &output),
                 output.constData());
        QVERIFY2(run(sshKeygen,
                     {"-q", "-t", "ed25519", "-N", "", "-C", "corvane test user", "-f", path("user_key")},
                     &output),
                 output.constData());
        QFile::copy(path("user_key.pub"), path("authorized_keys"));
        QFile::setPermissions(path("authorized_keys"), QFile::ReadOwner | QFile::WriteOwner);
        // One known host, the test's own, under one name for both ports.
        writeFile(path("known_hosts"), "corvane-test " + readFile(path("host_key.pub")));

        const quint16 first = freePort();
        const quint16 second = freePort();
        QVERIFY(first != 0 && second != 0 && first != second);
        writeFile(path("sshd_config"),
                  QString("ListenAddress 127.0.0.1:%1\n"
                          "ListenAddress 127.0.0.1:%2\n"
                          "HostKey %3\n"
                          "PidFile %4\n"
                          "AuthorizedKeysFile %5\n"
                          "AllowUsers %6\n"
                          "PermitRootLogin prohibit-password\n"
                          "PubkeyAuthentication yes\n"
                          "PasswordAuthentication no\n"
                          "KbdInteractiveAuthentication no\n"
                          "UsePAM no\n"
                          "StrictModes no\n"
                          "AllowTcpForwarding no\n"
                          "X11Forwarding no\n"
                          "PermitUserEnvironment no\n"
                          "PrintMotd no\n")
                      .arg(first)
                      .arg(second)
                      .arg(path("host_key"), path("sshd.pid"), path("authorized_keys"), m_user)
                      .toUtf8());
        writeFile(path("ssh_config"), QString("Host host1\n  HostName 127.0.0.1\n  Port %1\n"
                                              "Host host2\n  HostName 127.0.0.1\n  Port %2\n"
                                              "Host *\n"
                                              "  User %3\n"
                                              "  IdentityFile %4\n"
                                              "  IdentitiesOnly yes\n"
                                              "  HostKeyAlias corvane-test\n"
                                              "  UserKnownHostsFile %5\n"
                                              "  GlobalKnownHostsFile /dev/null\n"
                                              "  StrictHostKeyChecking yes\n"
                                              "  BatchMode yes\n"
                                              "  ConnectTimeout 10\n"
                                              "  LogLevel ERROR\n")
                                          .arg(first)
                                          .arg(second)
                                          .arg(m_user, path("user_key"), path("known_hosts"))
                                          .toUtf8());

        // As root the server needs its empty privilege separation folder, which the system's
        // own service would make at boot.
        if (::geteuid() == 0 && !QFileInfo::exists("/run/sshd")) {
            m_madePrivsepFolder = ::mkdir("/run/sshd", 0755) == 0;
        }
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start(sshd, {"-D", "-e", "-f", path("sshd_config")});
        if (!m_sshd.waitForStarted(10000)) {
            QSKIP(qPrintable("the ssh server could not be started: " + m_sshd.errorString()));
        }
        for (const quint16 port : {first, second}) {
            bool listening = false;
            for (int attempt = 0; attempt < 100 && !listening && m_sshd.state() == QProcess::Running;
                 ++attempt) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                listening = probe.waitForConnected(100);
                if (!listening) {
                    QTest::qWait(100);
                }
            }
            if (!listening) {
                QSKIP(
                    qPrintable("the ssh server did not start: " + QString::fromLocal8Bit(m_sshd.readAll())));
            }
        }
    }

    void cleanupTestCase() {
        if (m_sshd.state() != QProcess::NotRunning) {
            // Its sessions and what they started go too.
            for (const qint64 pid : descendantsOf(m_sshd.processId())) {
                ::kill(pid_t(pid), SIGKILL);
            }
            m_sshd.kill();
            m_sshd.waitForFinished(5000);
        }
        if (m_madePrivsepFolder) {
            ::rmdir("/run/sshd");
        }
    }

    void threeShardsOverTwoHostsWithAWorkerKilled() {
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(m_root.path()));
        StandIn standIn;
        StandardDirectories::setInstance(nullptr);
        QStringList images;
        for (int i = 0; i < 12; ++i) {
            images << QString("photos/%1/%2image-%3.png").arg(2019 + i % 3).arg(i % 2 ? "deep/" : "").arg(i);
            fixtures::writeMarkedPng(path(images.last()), {6, 5});
        }
        // The same command both times; only the stand-in's mode file changes between them.
        const QString command =
            QString("cd %1 && env HOME=%1/home XDG_DATA_HOME=%1/data TMPDIR=%1/tmp "
                    "CORVANE_STANDIN_LOG=%1/log-{}.jsonl CORVANE_STANDIN_MODE_FILE=%1/mode-{} "
                    "%2 --shard {}/3 --recursive --skip-existing --output out photos")
                .arg(m_root.path(), CORVANE_UPSCALE_COMMAND);
        // Which shard's second image is stopped: one that has two.
        int stopped = 0;
        for (int shard = 1; shard <= 3 && stopped == 0; ++shard) {
            int taken = 0;
            for (const QString &image : images) {
                taken += BatchShard{shard, 3}.takes(image.mid(QString("photos/").size())) ? 1 : 0;
            }
            stopped = taken >= 2 ? shard : 0;
        }
        QVERIFY(stopped > 0);
        writeFile(path(QString("mode-%1").arg(stopped)), "hang-after-first");
        const QString stoppedLog = path(QString("log-%1.jsonl").arg(stopped));

        // The killer: once the stopped shard's second engine hangs, its worker is killed as a
        // machine going down would end it, without a chance to clean up.
        QByteArray log;
        QTimer killer;
        qint64 killed = -1;
        connect(&killer, &QTimer::timeout, this, [&] {
            const QList<QByteArray> runs = readFile(stoppedLog).split('\n');
            if (runs.size() < 3) {
                return; // two lines and the empty one after them
            }
            const qint64 engine = QJsonDocument::fromJson(runs.at(1)).object().value("pid").toInteger();
            killed = parentOf(engine);
            if (killed > 1) {
                ::kill(pid_t(killed), SIGKILL);
                killer.stop();
            }
        });
        killer.start(100);
        const int firstCode = runParallel(command, &log);
        killer.stop();
        QVERIFY2(killed > 1, log.constData());
        QVERIFY2(firstCode == 1, log.constData()); // one job failed: the killed one

        QFile::remove(path(QString("mode-%1").arg(stopped)));
        const int secondCode = runParallel(command, &log);
        QVERIFY2(secondCode == 0, log.constData());

        // Every image has exactly one result, under its plain name; nothing else is there.
        QStringList expected;
        for (const QString &image : images) {
            const QFileInfo source(image.mid(QString("photos/").size()));
            expected << (source.path() == "." ? QString() : source.path() + "/") + source.completeBaseName() +
                            "_digital-art-4x_4x.png";
        }
        expected.sort();
        QStringList found;
        QDirIterator results(path("out"), QDir::Files | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (results.hasNext()) {
            found << QDir(path("out")).relativeFilePath(results.next());
        }
        found.sort();
        QCOMPARE(found, expected);
        for (const QString &result : found) {
            QCOMPARE(sizeOf(path("out/" + result)), QSize(24, 20));
        }
        // No image was done twice: twelve engine runs, and the one that was killed.
        int runs = 0;
        for (int shard = 1; shard <= 3; ++shard) {
            runs += int(readFile(path(QString("log-%1.jsonl").arg(shard))).count('\n'));
        }
        QCOMPARE(runs, 13);
        // Nor anything partial in the engine's folders or the temporary folder.
        QCOMPARE(QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(standIn.engineDir()).entryList({"work-*", "*.part"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
