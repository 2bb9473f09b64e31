#include "workspace/upscalerhomescreenstate.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

QString estimateText(int width, int height, ModelType model, int scale) {
    const qint64 pixels = qint64(width) * qint64(height) * qint64(scale) * qint64(scale);
    const double seconds = double(pixels) / 1000000.0 * modelEstimateFactor(model);
    const qint64 rounded = std::max<qint64>(std::llround(seconds), 8);
    if (rounded < 60) {
        return QStringLiteral("~%1s").arg(rounded);
    }
    return QStringLiteral("~%1m").arg(QString::number(double(rounded) / 60.0, 'f', 1));
}

QString resolutionText(int width, int height, int scale) {
    return QStringLiteral("%1x%2 -> %3x%4")
        .arg(width)
        .arg(height)
        .arg(qint64(width) * scale)
        .arg(qint64(height) * scale);
}

UpscalerHomeScreenState::UpscalerHomeScreenState(QObject *parent)
    : QObject(parent), m_jobs(new JobListModel(this)) {
    connect(m_jobs, &QAbstractItemModel::rowsInserted, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &QAbstractItemModel::rowsRemoved, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &QAbstractItemModel::modelReset, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &JobListModel::jobOutputChanged, this, &UpscalerHomeScreenState::refreshDerived);
    m_derived = computeDerived();
}

UpscalerHomeScreenState::~UpscalerHomeScreenState() {
    m_attached = false;
}

QVariantList UpscalerHomeScreenState::modelChoices() {
    QVariantList choices;
    for (ModelType model : allModelTypes) {
        choices << QVariantMap{{QStringLiteral("value"), int(model)},
                               {QStringLiteral("name"), modelValueName(model)},
                               {QStringLiteral("label"), modelLabel(model)},
                               {QStringLiteral("subtitle"), modelSubtitle(model)}};
    }
    return choices;
}

QString UpscalerHomeScreenState::outputFolderLabel() const {
    return m_outputFolder.value_or(QStringLiteral("Downloads / Upscaled Images"));
}

QList<UpscaleJob *> UpscalerHomeScreenState::completed() const {
    QList<UpscaleJob *> jobs;
    for (QObject *job : m_derived.completed) {
        jobs << static_cast<UpscaleJob *>(job);
    }
    return jobs;
}

void UpscalerHomeScreenState::setAttached(bool attached) {
    if (attached == m_attached) {
        return;
    }
    m_attached = attached;
    Q_EMIT attachedChanged();
}

void UpscalerHomeScreenState::selectModel(ModelType model) {
    if (model == m_model) {
        return;
    }
    m_model = model;
    Q_EMIT modelChanged();
    refreshDerived();
}

void UpscalerHomeScreenState::selectModel(int model) {
    // The deck only offers the listed models; anything else is not a model.
    if (model < 0 || model >= int(allModelTypes.size())) {
        return;
    }
    selectModel(allModelTypes[model]);
}

void UpscalerHomeScreenState::selectScale(int scale) {
    if (scale == m_scale) {
        return;
    }
    m_scale = scale;
    Q_EMIT scaleChanged();
    refreshDerived();
}

void UpscalerHomeScreenState::selectJob(int position) {
    if (position == m_selectedIndex) {
        return;
    }
    m_selectedIndex = position;
    Q_EMIT selectedIndexChanged();
    refreshDerived();
}

void UpscalerHomeScreenState::setCompareSplit(double split) {
    if (split == m_compareSplit) {
        return;
    }
    m_compareSplit = split;
    Q_EMIT compareSplitChanged();
}

void UpscalerHomeScreenState::setDragging(bool dragging) {
    if (dragging == m_isDragging) {
        return;
    }
    m_isDragging = dragging;
    Q_EMIT isDraggingChanged();
}

void UpscalerHomeScreenState::setIsUpscaling(bool upscaling) {
    if (upscaling == m_isUpscaling) {
        return;
    }
    m_isUpscaling = upscaling;
    Q_EMIT isUpscalingChanged();
    refreshDerived();
}

void UpscalerHomeScreenState::setOutputFolder(std::optional<QString> folder) {
    if (folder == m_outputFolder) {
        return;
    }
    m_outputFolder = std::move(folder);
    Q_EMIT outputFolderChanged();
}

UpscalerHomeScreenState::Derived UpscalerHomeScreenState::computeDerived() const {
    Derived derived;
    const int count = m_jobs->count();
    derived.jobCount = count;
    if (count > 0) {
        derived.selectedJob = m_jobs->at(std::clamp(m_selectedIndex, 0, count - 1)).data();
    }
    for (UpscaleJob *job : m_jobs->jobs()) {
        if (job->hasOutput()) {
            derived.completed << job;
        }
    }
    if (const UpscaleJob *job = derived.selectedJob) {
        derived.selectedResolution = resolutionText(job->width(), job->height(), m_scale);
        derived.estimate = estimateText(job->width(), job->height(), m_model, m_scale);
    } else {
        derived.selectedResolution = QStringLiteral("No image");
        derived.estimate = QStringLiteral("Select image");
    }
    derived.currentPosition = count > 0 ? m_selectedIndex + 1 : 0;
    derived.canShare = derived.selectedJob && derived.selectedJob->hasOutput() && !m_isUpscaling;
    if (count == 0) {
        derived.statusText = QStringLiteral("Choose Anime or Photo, then add images");
    } else if (m_isUpscaling) {
        derived.statusText = QStringLiteral("Upscaling %1 of %2").arg(derived.currentPosition).arg(count);
    } else {
        derived.statusText = QStringLiteral("%1 of %2 complete").arg(derived.completed.size()).arg(count);
    }
    return derived;
}

void UpscalerHomeScreenState::refreshDerived() {
    const Derived before = m_derived;
    m_derived = computeDerived();
    if (m_derived.jobCount != before.jobCount) {
        Q_EMIT jobCountChanged();
        if ((m_derived.jobCount > 0) != (before.jobCount > 0)) {
            Q_EMIT hasImagesChanged();
        }
    }
    if (m_derived.selectedJob != before.selectedJob) {
        Q_EMIT selectedJobChanged();
    }
    if (m_derived.completed != before.completed) {
        Q_EMIT completedChanged();
    }
    if (m_derived.completed.size() != before.completed.size()) {
        Q_EMIT completedCountChanged();
    }
    if (m_derived.selectedResolution != before.selectedResolution) {
        Q_EMIT selectedResolutionChanged();
    }
    if (m_derived.estimate != before.estimate) {
        Q_EMIT estimateChanged();
    }
    if (m_derived.currentPosition != before.currentPosition) {
        Q_EMIT currentPositionChanged();
    }
    if (m_derived.canShare != before.canShare) {
        Q_EMIT canShareChanged();
    }
    if (m_derived.statusText != before.statusText) {
        Q_EMIT statusTextChanged();
    }
}
