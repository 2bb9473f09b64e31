// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "platform/filereference.h"

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class ResultFiles;

// One queued source image and the outcome of its last run. Created by intake, changed only by
// the batch run; the screens read it. Completed when it has an output path, failed when it has
// an error, stopped when the user stopped the run while it was the job in progress, pending
// otherwise.
class UpscaleJob : public QObject {
    Q_OBJECT
    // What the job's tile shows: a failure wins over a result.
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString file READ file CONSTANT)
    Q_PROPERTY(QUrl fileUrl READ fileUrl CONSTANT)
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
    Q_PROPERTY(QString sourceSizeText READ sourceSizeText CONSTANT)
    // Empty while absent; hasOutput tells the two apart.
    Q_PROPERTY(QString outputPath READ outputPathText NOTIFY outputPathChanged)
    Q_PROPERTY(QUrl outputUrl READ outputUrl NOTIFY outputPathChanged)
    Q_PROPERTY(bool hasOutput READ hasOutput NOTIFY outputPathChanged)
    // Whether the result file is on disk now: false once it is removed, by us or anyone else,
    // though the job keeps its output path.
    Q_PROPERTY(bool resultAvailable READ resultAvailable NOTIFY resultAvailableChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // What the tile's bar shows: empty for a failed job, else progress kept within 0..1.
    Q_PROPERTY(double displayProgress READ displayProgress NOTIFY displayProgressChanged)

public:
    enum State { Pending, Done, Failed, Stopped };
    Q_ENUM(State)

    UpscaleJob(FileReference file, int width, int height, QObject *parent = nullptr);
    ~UpscaleJob() override;
    // A job shared by the queue, a running batch and an open compare viewer: it lives until the
    // last of them lets go, so dropping a new queue during a run never pulls it from under them.
    static QSharedPointer<UpscaleJob> create(FileReference file, int width, int height);

    const FileReference &fileReference() const { return m_file; }
    QString file() const { return m_file.path; }
    QUrl fileUrl() const;
    int width() const { return m_width; }
    int height() const { return m_height; }
    QString sourceSizeText() const;
    // The size at the given scale, e.g. "7680x4320".
    Q_INVOKABLE QString targetSizeText(int scale) const;

    std::optional<QString> outputPath() const { return m_outputPath; }
    QString outputPathText() const { return m_outputPath.value_or(QString()); }
    QUrl outputUrl() const;
    bool hasOutput() const { return m_outputPath.has_value(); }
    bool resultAvailable() const { return m_resultAvailable; }
    State state() const;
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    double progress() const { return m_progress; }
    double displayProgress() const;
    bool isStopped() const { return m_stopped; }

    // What the job's saved result was made with and from: the choices, and the source's size
    // and modification time then. A job keeps its result for another run with the same choices
    // while its source has not changed since.
    struct Saved {
        ModelType model = ModelType::anime;
        int scale = 4;
        qint64 sourceBytes = -1;
        QDateTime sourceModified;
    };
    // Records that the job's result was saved with these choices, from the source as it is now.
    void setSaved(ModelType model, int scale);
    // True when the job's result was saved with these choices and the source is unchanged since
    // (looks at the disk).
    bool isSavedWith(ModelType model, int scale) const;

    void setOutputPath(std::optional<QString> path);
    void setStopped(bool stopped);
    void setError(std::optional<QString> error);
    void setProgress(double progress);

Q_SIGNALS:
    void stateChanged();
    void outputPathChanged();
    void resultAvailableChanged();
    void errorChanged();
    void progressChanged();
    void displayProgressChanged();

private:
    void updateDisplayProgress(double before);
    void updateState(State before);
    // Looks at the disk again.
    void checkResult();

    const FileReference m_file;
    const int m_width;
    const int m_height;
    std::optional<QString> m_outputPath;
    std::optional<Saved> m_saved; // only while the job has its output path and no error
    std::optional<QString> m_error;
    double m_progress = 0.0;
    bool m_stopped = false;
    bool m_resultAvailable = false;
    // Shared by every job with a result; held only while this one has an output path.
    std::shared_ptr<ResultFiles> m_resultFiles;
};
