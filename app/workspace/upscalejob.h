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

class WatchedFiles;

// One queued source image and the outcome of its last run. Created by intake, changed by the
// batch run and, when its source changes on disk, by the workspace; the screens read it.
// Completed when it has an output path, failed when it has an error, stopped when the user
// stopped the run while it was the job in progress, pending otherwise.
class UpscaleJob : public QObject {
    Q_OBJECT
    // What the job's tile shows: a failure wins over a result.
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString file READ file CONSTANT)
    Q_PROPERTY(QUrl fileUrl READ fileUrl CONSTANT)
    // The source's upright size, read again whenever the file changes on disk.
    Q_PROPERTY(int width READ width NOTIFY sizeChanged)
    Q_PROPERTY(int height READ height NOTIFY sizeChanged)
    Q_PROPERTY(QString sourceSizeText READ sourceSizeText NOTIFY sizeChanged)
    // Counts the changes of the source file on disk seen since the job was queued.
    Q_PROPERTY(int sourceRevision READ sourceRevision NOTIFY sourceRevisionChanged)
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
    // "1920x1080".
    static QString sizeText(qint64 width, qint64 height);
    int sourceRevision() const { return m_sourceRevision; }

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

    // How a source file is on disk: its size in bytes and its modification time. Two stamps
    // that are equal stand for an unchanged file; a missing file has none.
    struct SourceStamp {
        qint64 bytes = -1;
        QDateTime modified;
        bool operator==(const SourceStamp &) const = default;
    };
    std::optional<SourceStamp> sourceStampNow() const;

    // Records that the job's result was saved with these choices, made from the source as the
    // stamp (taken before the engine read it) found it. Cleared with the output path.
    void setSaved(ModelType model, int scale, std::optional<SourceStamp> source);
    // True when the job's result was saved with these choices and the source is unchanged
    // since (looks at the disk). Such a job keeps its result when the run goes on.
    bool isSavedWith(ModelType model, int scale) const;

    void setOutputPath(std::optional<QString> path);
    void setStopped(bool stopped);
    void setError(std::optional<QString> error);
    void setProgress(double progress);
    // The source's size as read again after it changed on disk.
    void setSize(int width, int height);
    // Why the source, changed on disk, cannot be upscaled (it is gone or no longer an image
    // that can be read): the job fails with it. None once the source reads again: the job is
    // pending again if it was this that failed it.
    void setSourceFailure(std::optional<QString> failure);

Q_SIGNALS:
    void stateChanged();
    void sizeChanged();
    // The source file changed on disk, or went.
    void sourceRevisionChanged();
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
    void fileChanged(const QString &path);

    // What the saved result was made with and from.
    struct Saved {
        ModelType model = ModelType::anime;
        int scale = 4;
        std::optional<SourceStamp> source;
    };

    const FileReference m_file;
    int m_width;
    int m_height;
    int m_sourceRevision = 0;
    std::optional<QString> m_outputPath;
    std::optional<Saved> m_saved; // only while the job has its output path
    std::optional<QString> m_error;
    bool m_errorFromSource = false; // m_error is a setSourceFailure's
    double m_progress = 0.0;
    bool m_stopped = false;
    bool m_resultAvailable = false;
    // The watch on the source and, while there is one, the result file; shared by every job.
    std::shared_ptr<WatchedFiles> m_files;
};
