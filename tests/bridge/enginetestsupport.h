// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/engineplatform.h"
#include "bridge/nativebridge.h"
#include "imaging/imagecodec.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/standarddirectories.h"
#include "platform/syncwait.h"

#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

// Checks on the pictures a test wrote (support/imagefixtures.h) and the bridge made, and a
// stand-in engine installed where the bridge looks.
namespace EngineTest {

inline vips::VImage load(const QString &path) {
    ImageCodec::ensureStarted();
    return vips::VImage::new_from_file(QFile::encodeName(path).constData());
}

inline QSize sizeOf(const QString &path) {
    const vips::VImage image = load(path);
    return QSize(image.width(), image.height());
}

// "red", "green" or "other" for the pixel, allowing for JPEG's losses.
inline QString colourAt(const vips::VImage &image, int x, int y) {
    const std::vector<double> point = image.getpoint(x, y);
    const double red = point.at(0);
    const double green = point.at(1);
    const double blue = point.at(2);
    if (red > 180 && green < 90 && blue < 90) {
        return QStringLiteral("red");
    }
    if (green > 180 && red < 90 && blue < 90) {
        return QStringLiteral("green");
    }
    return QStringLiteral("other");
}

// The text of the failure the task ends with; empty when it succeeds.
template <typename T> QString failureText(QCoro::Task<T> task) {
    try {
        waitForTask(std::move(task));
    } catch (const AppError &error) {
        return error.text();
    }
    return QString();
}

// Files of a folder whose names start with the prefix.
inline QStringList filesStartingWith(const QString &folder, const QString &prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
}

// The folders corvane-upscale finds from its environment (toolEnvironment), for a stand-in
// installed before it starts.
class ToolDirectories : public StandardDirectories {
public:
    explicit ToolDirectories(const QString &root) : m_root(root) {}
    QString applicationSupport() override {
        return QDir::toNativeSeparators(m_root + "/data/Corvane/CorvaneImageUpscaler");
    }
    QString temporary() override { return QDir::toNativeSeparators(m_root + "/tmp"); }
    std::optional<QString> downloads() override { return std::nullopt; }

private:
    QString m_root;
};

inline QProcessEnvironment toolEnvironment(const QTemporaryDir &root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    environment.insert("TMPDIR", root.filePath("tmp"));
    return environment;
}

// The stand-in engine installed as the engine program in the fake application-support
// folder, with every other installed file present and non-empty so installation leaves all
// of them alone. Every run is logged; the mode sets how the next runs behave.
class StandIn {
public:
    StandIn() {
        m_engineDir = waitForTask(NativeBridge::windowsEngineDir());
        for (ModelType model : allModelTypes) {
            for (const QString &entry : NativeBridge::installList(model)) {
                const QString folder = entry.startsWith(QLatin1String("models/"))
                                           ? m_engineDir + QStringLiteral("/models")
                                           : m_engineDir;
                writeFile(folder + QLatin1Char('/') + entry.section(QLatin1Char('/'), -1), "placeholder");
            }
        }
        // Installed from the shipped assets as far as the installation can tell.
        QFile::remove(m_engineDir + QLatin1Char('/') + installStampName);
        QFile::copy(AssetBundle::baseDir() + QLatin1Char('/') + engineManifestKey,
                    m_engineDir + QLatin1Char('/') + installStampName);
        QFile::remove(program());
        QFile::copy(QStringLiteral(CORVANE_STANDIN_ENGINE), program());
        QFile::setPermissions(program(), QFile::permissions(program()) | QFileDevice::ExeOwner);
        qputenv("CORVANE_STANDIN_LOG", QFile::encodeName(m_log.fileName()));
        setMode(QStringLiteral("write"));
    }
    ~StandIn() {
        qunsetenv("CORVANE_STANDIN_LOG");
        qunsetenv("CORVANE_STANDIN_MODE");
    }

    QString engineDir() const { return m_engineDir; }
    QString program() const { return m_engineDir + QLatin1Char('/') + enginePlatform().programName; }
    void setMode(const QString &mode) { qputenv("CORVANE_STANDIN_MODE", mode.toUtf8()); }

    // One object per run, in order.
    QList<QJsonObject> runs() const {
        QList<QJsonObject> runs;
        for (const QByteArray &line : readFile(m_log.fileName()).split('\n')) {
            if (!line.isEmpty()) {
                runs << QJsonDocument::fromJson(line).object();
            }
        }
        return runs;
    }
    static QStringList arguments(const QJsonObject &run) {
        QStringList list;
        for (const QJsonValue &value : run.value(QStringLiteral("args")).toArray()) {
            list << value.toString();
        }
        return list;
    }

private:
    QString m_engineDir;
    QTemporaryDir m_logDir;
    QFile m_log{m_logDir.path() + QStringLiteral("/runs.jsonl")};
};

} // namespace EngineTest
