// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/joblistmodel.h"

// Keeps the queue as shared pointers and shows it to views as a flat list, handing out raw job
// pointers. The list changes through append, replace and removeAt, which put each change between
// the model's begin and end calls and announce a new count after the end call. They also connect
// and disconnect the jobs, so the model passes on signals only from those it holds.
int JobListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant JobListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != JobRole) {
        return {};
    }
    return QVariant::fromValue(m_jobs.at(index.row()).data());
}

QHash<int, QByteArray> JobListModel::roleNames() const {
    return {{JobRole, QByteArrayLiteral("job")}};
}

QList<UpscaleJob *> JobListModel::jobs() const {
    QList<UpscaleJob *> result;
    result.reserve(m_jobs.size());
    for (const auto &job : m_jobs) {
        result << job.data();
    }
    return result;
}

UpscaleJob *JobListModel::get(int position) const {
    return position >= 0 && position < count() ? m_jobs.at(position).data() : nullptr;
}

void JobListModel::append(const QList<QSharedPointer<UpscaleJob>> &jobs) {
    if (jobs.isEmpty()) {
        return;
    }
    // The last row is inclusive: two jobs added to a queue of three take rows 3 to 4.
    beginInsertRows(QModelIndex(), count(), count() + int(jobs.size()) - 1);
    for (const auto &job : jobs) {
        watch(job);
        m_jobs << job;
    }
    endInsertRows();
    Q_EMIT countChanged();
}

void JobListModel::replace(const QList<QSharedPointer<UpscaleJob>> &jobs) {
    const int before = count();
    beginResetModel();
    // Disconnecting the old jobs comes first, so a job in both lists ends up connected exactly
    // once.
    for (const auto &job : std::as_const(m_jobs)) {
        unwatch(job);
    }
    m_jobs = jobs;
    for (const auto &job : jobs) {
        watch(job);
    }
    endResetModel();
    if (count() != before) {
        Q_EMIT countChanged();
    }
}

void JobListModel::removeAt(int position) {
    if (position < 0 || position >= count()) {
        return;
    }
    beginRemoveRows(QModelIndex(), position, position);
    // Must precede the removal, which may drop the last reference to the job.
    unwatch(m_jobs.at(position));
    m_jobs.removeAt(position);
    endRemoveRows();
    Q_EMIT countChanged();
}

void JobListModel::watch(const QSharedPointer<UpscaleJob> &job) {
    connect(job.data(), &UpscaleJob::outputPathChanged, this, &JobListModel::jobOutputChanged);
    connect(job.data(), &UpscaleJob::sourceRevisionChanged, this,
            [this, changed = job.data()] { Q_EMIT jobSourceChanged(changed); });
    connect(job.data(), &UpscaleJob::sizeChanged, this, &JobListModel::jobSizeChanged);
}

void JobListModel::unwatch(const QSharedPointer<UpscaleJob> &job) {
    // Also cuts the lambda's connection, since this model is its context object.
    disconnect(job.data(), nullptr, this, nullptr);
}
