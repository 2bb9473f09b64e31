// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/upscalejob.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QQmlEngine>

#include <algorithm>

// The watch on every job's result file, one for all: each QFileSystemWatcher takes one of the
// few inotify instances a user may have, and a queue may hold hundreds of jobs.
class ResultFiles {
public:
    static std::shared_ptr<ResultFiles> shared() {
        static std::weak_ptr<ResultFiles> current;
        std::shared_ptr<ResultFiles> files = current.lock();
        if (!files) {
            files = std::make_shared<ResultFiles>();
            current = files;
        }
        return files;
    }

    // Only a file that is there can be watched; the system stops watching one that goes.
    void watch(const QString &path) {
        ++m_holders[path];
        if (QFileInfo::exists(path) && !watcher.files().contains(path)) {
            watcher.addPath(path);
        }
    }
    void unwatch(const QString &path) {
        if (--m_holders[path] > 0) {
            return;
        }
        m_holders.remove(path);
        if (watcher.files().contains(path)) {
            watcher.removePath(path);
        }
    }

    QFileSystemWatcher watcher;

private:
    QHash<QString, int> m_holders;
};

UpscaleJob::UpscaleJob(FileReference file, int width, int height, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_width(width), m_height(height) {}

UpscaleJob::~UpscaleJob() {
    if (m_resultFiles && m_outputPath) {
        m_resultFiles->unwatch(*m_outputPath);
    }
}

QSharedPointer<UpscaleJob> UpscaleJob::create(FileReference file, int width, int height) {
    auto *job = new UpscaleJob(std::move(file), width, height);
    // QML must never collect a job it got from an invokable; the shared pointer owns it.
    QQmlEngine::setObjectOwnership(job, QQmlEngine::CppOwnership);
    return QSharedPointer<UpscaleJob>(job, &QObject::deleteLater);
}

QUrl UpscaleJob::fileUrl() const {
    return QUrl::fromLocalFile(m_file.path);
}

QString UpscaleJob::sourceSizeText() const {
    //: An image's size in pixels, width x height.
    return tr("%1x%2").arg(m_width).arg(m_height);
}

QString UpscaleJob::targetSizeText(int scale) const {
    return tr("%1x%2").arg(qint64(m_width) * scale).arg(qint64(m_height) * scale);
}

QUrl UpscaleJob::outputUrl() const {
    return m_outputPath ? QUrl::fromLocalFile(*m_outputPath) : QUrl();
}

UpscaleJob::State UpscaleJob::state() const {
    if (m_error) {
        return Failed;
    }
    if (m_outputPath) {
        return Done;
    }
    return m_stopped ? Stopped : Pending;
}

void UpscaleJob::setStopped(bool stopped) {
    if (stopped == m_stopped) {
        return;
    }
    const State before = state();
    m_stopped = stopped;
    updateState(before);
}

double UpscaleJob::displayProgress() const {
    return m_error ? 0.0 : std::clamp(m_progress, 0.0, 1.0);
}

void UpscaleJob::setOutputPath(std::optional<QString> path) {
    if (path == m_outputPath) {
        return;
    }
    const State before = state();
    if (m_outputPath) {
        m_resultFiles->unwatch(*m_outputPath);
    }
    m_saved.reset();
    m_outputPath = std::move(path);
    if (m_outputPath) {
        if (!m_resultFiles) {
            m_resultFiles = ResultFiles::shared();
            connect(&m_resultFiles->watcher, &QFileSystemWatcher::fileChanged, this,
                    [this](const QString &changed) {
                        if (changed == m_outputPath) {
                            checkResult();
                        }
                    });
        }
        m_resultFiles->watch(*m_outputPath);
    } else if (m_resultFiles) {
        disconnect(&m_resultFiles->watcher, nullptr, this, nullptr);
        m_resultFiles.reset();
    }
    Q_EMIT outputPathChanged();
    updateState(before);
    checkResult();
}

void UpscaleJob::setSaved(ModelType model, int scale) {
    const QFileInfo source(m_file.path);
    m_saved = Saved{model, scale, source.exists() ? source.size() : -1, source.lastModified()};
}

bool UpscaleJob::isSavedWith(ModelType model, int scale) const {
    if (!m_saved || !m_outputPath || m_error || m_saved->model != model || m_saved->scale != scale) {
        return false;
    }
    const QFileInfo source(m_file.path);
    return source.exists() && source.size() == m_saved->sourceBytes && source.lastModified() == m_saved->sourceModified;
}

void UpscaleJob::checkResult() {
    const bool available = m_outputPath && QFileInfo::exists(*m_outputPath);
    if (available != m_resultAvailable) {
        m_resultAvailable = available;
        Q_EMIT resultAvailableChanged();
    }
}

void UpscaleJob::updateState(State before) {
    if (state() != before) {
        Q_EMIT stateChanged();
    }
}

void UpscaleJob::setError(std::optional<QString> error) {
    if (error == m_error) {
        return;
    }
    const double before = displayProgress();
    const State stateBefore = state();
    m_error = std::move(error);
    Q_EMIT errorChanged();
    updateState(stateBefore);
    updateDisplayProgress(before);
}

void UpscaleJob::setProgress(double progress) {
    if (progress == m_progress) {
        return;
    }
    const double before = displayProgress();
    m_progress = progress;
    Q_EMIT progressChanged();
    updateDisplayProgress(before);
}

void UpscaleJob::updateDisplayProgress(double before) {
    if (displayProgress() != before) {
        Q_EMIT displayProgressChanged();
    }
}
