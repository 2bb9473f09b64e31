// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "workspace/upscalejob.h"

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>

// The queue, in the order shown: one list object for the workspace's whole life, changed in
// place. Each row carries its job object under the role "job".
class JobListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { JobRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_jobs.size()); }
    bool isEmpty() const { return m_jobs.isEmpty(); }
    QSharedPointer<UpscaleJob> at(int position) const { return m_jobs.at(position); }
    QList<UpscaleJob *> jobs() const;
    // The job at a position, or null outside the queue.
    Q_INVOKABLE UpscaleJob *get(int position) const;

    void append(const QList<QSharedPointer<UpscaleJob>> &jobs);
    void replace(const QList<QSharedPointer<UpscaleJob>> &jobs);
    void removeAt(int position);

Q_SIGNALS:
    void countChanged();
    // Some job of the queue gained or lost its output path.
    void jobOutputChanged();
    // The source file of a job of the queue changed on disk, or went; its size changed.
    void jobSourceChanged(UpscaleJob *job);
    void jobSizeChanged();

private:
    void watch(const QSharedPointer<UpscaleJob> &job);
    void unwatch(const QSharedPointer<UpscaleJob> &job);

    QList<QSharedPointer<UpscaleJob>> m_jobs;
};
