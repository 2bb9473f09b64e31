// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "bridge/upscalebridge.h"
#include "bridge/upscalecontrol.h"
#include "bridge/upscalestep.h"
#include "workspace/enginespeeds.h"
#include "workspace/joblistmodel.h"
#include "workspace/runclock.h"
#include "workspace/upscalejob.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <set>

// The batch run over the workspace's queue: prepares the engine for the model, then upscales
// and saves every job that is due in turn, in queue order, with the shared per-image step. A
// job is due unless its result was saved with the same model and scale from its source as it
// is now; when no job is due, all are. Which jobs are due is decided as the run starts. One run
// at a time; a failing job is marked and the run goes on. It owns what the screens show of a
// run: the flag, the job it works on, that job's progress as shown and the seconds its engine
// step has taken.
//
// While the engine works, the job's progress follows the engine's own report; an engine that
// reports nothing gets the timed creep instead. stop() ends the run at once: the job in progress
// becomes Stopped with nothing left of it, the jobs after it are left as they are.
//
// "Attached" mirrors the workspace: once it is detached (the app closing), the job in progress
// is carried to its end and the rest is left alone.
class BatchRun : public QObject {
    Q_OBJECT

public:
    // The queue it runs over and where it reads the user's choices when each engine call is made.
    BatchRun(JobListModel *jobs, std::function<UpscaleChoices()> choices, QObject *parent = nullptr);

    // The engine and the clock; the real ones unless a test sets others.
    void setBridge(std::shared_ptr<UpscaleBridge> bridge);
    void setClock(std::shared_ptr<RunClock> clock);
    void setAttached(bool attached) { m_attached = attached; }
    // Where finished engine steps report how fast the engine ran (none: nowhere).
    void setSpeeds(EngineSpeeds *speeds) { m_speeds = speeds; }

    bool isUpscaling() const { return m_isUpscaling; }
    UpscaleJob *runJob() const { return m_runJob.data(); }
    double runProgress() const { return m_runProgress; }
    int runSeconds() const { return m_runSeconds; }

    // True once the engine for the model is installed; false (with a notice) when that failed.
    QCoro::Task<bool> prepareModel(ModelType model);
    // Does nothing with an empty queue, during a run or while a run waits for its engine.
    QCoro::Task<> upscale();
    // Ends the run: the engine in progress is ended without waiting for it, the job in
    // progress becomes Stopped (progress 0, no result, no error) once its files are gone, and
    // the run ends there. Does nothing outside a run.
    void stop();

Q_SIGNALS:
    void isUpscalingChanged();
    void runJobChanged();
    void runProgressChanged();
    void runSecondsChanged();
    // The run moves on to the job at this position of the queue.
    void jobStarted(int position);
    // What a screen reader should say: a job finished or failed, the run ended.
    void announced(const QString &text);

private:
    static bool isLive(const QPointer<BatchRun> &run) { return run && run->m_attached; }
    static QCoro::Task<> runBatch(QPointer<BatchRun> self);
    static QCoro::Task<> runJob(QPointer<BatchRun> self, std::shared_ptr<UpscaleBridge> bridge,
                                std::shared_ptr<RunClock> clock, QSharedPointer<UpscaleJob> job);
    // Sets a step's progress on the job and shows it at once.
    static void advance(const QPointer<BatchRun> &self, UpscaleJob *job, double progress);

    void setIsUpscaling(bool upscaling);
    void setRunJob(UpscaleJob *job);
    // Every other second also shows the job's progress, which the creep moves silently.
    void setRunSeconds(int seconds);
    void setRunProgress(double progress);

    JobListModel *m_jobs;
    std::function<UpscaleChoices()> m_choices;
    std::shared_ptr<UpscaleBridge> m_bridge;
    std::shared_ptr<RunClock> m_clock;
    QPointer<EngineSpeeds> m_speeds;
    // The job in progress's; null between jobs.
    std::shared_ptr<UpscaleControl> m_control;
    bool m_stopRequested = false;
    std::set<ModelType> m_preparedModels;
    bool m_attached = false;
    bool m_isUpscaling = false;
    bool m_preparing = false; // an upscale call is waiting for the engine's preparation
    QPointer<UpscaleJob> m_runJob;
    int m_runSeconds = 0;
    double m_runProgress = 0.0;
};

// A result is a full-size image in the temporary folder, which is memory on many desktops: it
// goes as soon as nothing shows it any more.
void discardResult(const UpscaleJob *job);
