#include "workspace/upscalejob.h"

#include <QQmlEngine>

#include <algorithm>

UpscaleJob::UpscaleJob(FileReference file, int width, int height, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_width(width), m_height(height) {}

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
    return QStringLiteral("%1x%2").arg(m_width).arg(m_height);
}

QString UpscaleJob::targetSizeText(int scale) const {
    return QStringLiteral("%1x%2").arg(qint64(m_width) * scale).arg(qint64(m_height) * scale);
}

QUrl UpscaleJob::outputUrl() const {
    return m_outputPath ? QUrl::fromLocalFile(*m_outputPath) : QUrl();
}

double UpscaleJob::displayProgress() const {
    return m_error ? 0.0 : std::clamp(m_progress, 0.0, 1.0);
}

void UpscaleJob::setOutputPath(std::optional<QString> path) {
    if (path == m_outputPath) {
        return;
    }
    m_outputPath = std::move(path);
    Q_EMIT outputPathChanged();
}

void UpscaleJob::setError(std::optional<QString> error) {
    if (error == m_error) {
        return;
    }
    const double before = displayProgress();
    m_error = std::move(error);
    Q_EMIT errorChanged();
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
