// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/upscalejob.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QQmlEngine>

#include <algorithm>

// The watch on every job's source and result file, one for all: each QFileSystemWatcher takes
// one of the few inotify instances a user may have, and a queue may hold hundreds of jobs.
class WatchedFiles {
public:
    static std::shared_ptr<WatchedFiles> shared() {
        static std::weak_ptr<WatchedFiles> current;
        std::shared_ptr<WatchedFiles> files = current.lock();
        if (!files) {
            files = std::make_shared<WatchedFiles>();
            current = files;
        }
        return files;
    }

    void watch(const QString &path) {
        if (++m_holders[path] > 1) {
            rewatch(path);
            return;
        }
        // A path no job held is not watched (unwatch takes it out): no need to look through
        // every watched file, which for a large queue taken in costs a look per job over all.
        if (QFileInfo::exists(path)) {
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
    // Only a file that is there can be watched; the system stops watching one that goes, and
    // one replaced by another (saved by renaming over it) is a new file to watch.
    void rewatch(const QString &path) {
        if (m_holders.contains(path) && QFileInfo::exists(path) && !watcher.files().contains(path)) {
            watcher.addPath(path);
        }
    }

    QFileSystemWatcher watcher;

private:
    QHash<QString, int> m_holders;
};

UpscaleJob::UpscaleJob(FileReference file, int width, int height, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_width(width), m_height(height),
      m_files(WatchedFiles::shared()) {
    connect(&m_files->watcher, &QFileSystemWatcher::fileChanged, this, &UpscaleJob::fileChanged);
    if (!m_file.path.isEmpty()) {
        m_files->watch(m_file.path);
    }
}

UpscaleJob::~UpscaleJob() {
    if (!m_file.path.isEmpty()) {
        m_files->unwatch(m_file.path);
    }
    if (m_outputPath) {
        m_files->unwatch(*m_outputPath);
    }
}

void UpscaleJob::fileChanged(const QString &path) {
    if (path == m_outputPath) {
        checkResult();
    }
    if (path == m_file.path) {
        m_files->rewatch(path);
        ++m_sourceRevision;
        Q_EMIT sourceRevisionChanged();
    }
}

QSharedPointer<UpscaleJob> UpscaleJob::create(FileReference file, int width, int height) {
    auto *job = new UpscaleJob(std::move(file), width, height);
    // QML must never collect a job it got from an invokable; the shared pointer owns it.
    QQmlEngine::setObjectOwnership(job, QQmlEngine::CppOwnership);
    // deleteLater puts the deletion off to the event loop, so a job whose last reference goes
    // during one of its own signals is not destroyed under the running handler.
    return QSharedPointer<UpscaleJob>(job, &QObject::deleteLater);
}

QUrl UpscaleJob::fileUrl() const {
    return QUrl::fromLocalFile(m_file.path);
}

QString UpscaleJob::sizeText(qint64 width, qint64 height) {
    //: An image's size in pixels, width x height.
    return tr("%1x%2").arg(width).arg(height);
}

QString UpscaleJob::sourceSizeText() const {
    return sizeText(m_width, m_height);
}

QString UpscaleJob::targetSizeText(int scale) const {
    return sizeText(qint64(m_width) * scale, qint64(m_height) * scale);
}

QUrl UpscaleJob::outputUrl() const {
    return m_outputPath ? QUrl::fromLocalFile(*m_outputPath) : QUrl();
}

// Derived on each call from the three fields, in this order of precedence. A job with both an
// error and an output path is Failed; the stopped flag counts only when neither is set.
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
    // The setters take the state before they change a field, so that updateState can tell whether
    // the change shows. Setting the flag on a job with a result leaves it Done and emits nothing.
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
        m_files->unwatch(*m_outputPath);
    }
    m_saved.reset();
    m_outputPath = std::move(path);
    if (m_outputPath) {
        m_files->watch(*m_outputPath);
    }
    Q_EMIT outputPathChanged();
    updateState(before);
    checkResult();
}

std::optional<UpscaleJob::SourceStamp> UpscaleJob::sourceStampNow() const {
    const QFileInfo source(m_file.path);
    if (m_file.path.isEmpty() || !source.isFile()) {
        return std::nullopt;
    }
    return SourceStamp{source.size(), source.lastModified()};
}

void UpscaleJob::setSaved(ModelType model, int scale, std::optional<SourceStamp> source) {
    if (m_outputPath) {
        m_saved = Saved{model, scale, std::move(source)};
    }
}

bool UpscaleJob::isSavedWith(ModelType model, int scale) const {
    if (!m_saved || !m_saved->source || !m_outputPath || m_error || m_saved->model != model ||
        m_saved->scale != scale) {
        return false;
    }
    return sourceStampNow() == m_saved->source;
}

void UpscaleJob::setSize(int width, int height) {
    if (width == m_width && height == m_height) {
        return;
    }
    m_width = width;
    m_height = height;
    Q_EMIT sizeChanged();
}

void UpscaleJob::setSourceFailure(std::optional<QString> failure) {
    if (failure) {
        setError(std::move(failure));
        m_errorFromSource = true;
    } else if (m_errorFromSource) {
        setError(std::nullopt);
    }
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
    m_errorFromSource = false;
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
    // Raw progress going from 1.1 to 1.3 emits progressChanged but not this signal, since both are
    // shown as 1.0.
    if (displayProgress() != before) {
        Q_EMIT displayProgressChanged();
    }
}
