// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/batchrun.h"

#include "platform/cancellation.h"
#include "platform/errors.h"
#include "platform/fileops.h"
#include "platform/noticeservice.h"
#include "workspace/displaytexts.h"

#include <algorithm>
#include <optional>

namespace {

// Progress of a job through a run.
constexpr double progressCurrent = 0.08;
constexpr double progressEngineStarts = 0.18;
constexpr double progressEngineDone = 0.9;
constexpr double progressSaved = 1.0;
// The creep of the progress timer reaches runProgress every this many seconds.
constexpr int runShowSeconds = 2;

// Where the engine's own fraction of its work puts the job's bar: the span between the
// engine's start and its end.
double engineProgress(double fraction) {
    return progressEngineStarts +
           std::clamp(fraction, 0.0, 1.0) * (progressEngineDone - progressEngineStarts);
}

QString caughtText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return DisplayTexts::unknownErrorText();
    }
}

// While the engine works on a job and has not said how far it is, the job's progress creeps on
// by the clock from where the engine step starts, by 0.62 at most: the bar never passes 0.8 on
// its own. Its pace: 0.62 over 45 seconds, or, once this machine's engine speed is known, the
// engine's span (0.72) over the time the job is expected to take, so that the bar is not far
// ahead of the engine when the engine's first report comes. Each tick hands the creep's progress
// and the whole seconds so far to its owner.
class ProgressCreep {
public:
    static constexpr double limit = 0.62;
    static constexpr double seconds = 45.0;
    static constexpr int tickMilliseconds = 250;

    ProgressCreep(RunClock &clock, std::optional<double> expectedSeconds,
                  std::function<void(double progress, int seconds)> tick)
        : m_stopwatch(clock.createStopwatch()) {
        const double perSecond = expectedSeconds && *expectedSeconds > 0.0
                                     ? (progressEngineDone - progressEngineStarts) / *expectedSeconds
                                     : 1.0 / seconds;
        m_stopwatch->start();
        m_timer = clock.createTimer();
        m_timer->start(tickMilliseconds, [watch = m_stopwatch.get(), perSecond, tick = std::move(tick)] {
            const qint64 elapsed = watch->elapsedMilliseconds();
            tick(progressEngineStarts + std::min(double(elapsed) / 1000.0 * perSecond, limit),
                 int(elapsed / 1000));
        });
    }
    ProgressCreep(const ProgressCreep &) = delete;
    ProgressCreep &operator=(const ProgressCreep &) = delete;

    void stop() {
        m_stopwatch->stop();
        m_timer->cancel();
    }
    qint64 elapsedMilliseconds() const { return m_stopwatch->elapsedMilliseconds(); }

private:
    std::unique_ptr<Stopwatch> m_stopwatch;
    std::unique_ptr<PeriodicTimer> m_timer;
};

} // namespace

void discardResult(const UpscaleJob *job) {
    if (const std::optional<QString> path = job->outputPath()) {
        removeInBackground(*path);
    }
}

BatchRun::BatchRun(JobListModel *jobs, std::function<UpscaleChoices()> choices, QObject *parent)
    : QObject(parent), m_jobs(jobs), m_choices(std::move(choices)),
      m_bridge(std::make_shared<NativeUpscaleBridge>()), m_clock(std::make_shared<SystemRunClock>()) {}

void BatchRun::setBridge(std::shared_ptr<UpscaleBridge> bridge) {
    m_bridge = bridge ? std::move(bridge) : std::make_shared<NativeUpscaleBridge>();
}

void BatchRun::setClock(std::shared_ptr<RunClock> clock) {
    m_clock = clock ? std::move(clock) : std::make_shared<SystemRunClock>();
}

QCoro::Task<bool> BatchRun::prepareModel(ModelType model) {
    if (m_preparedModels.contains(model)) {
        co_return true;
    }
    QPointer<BatchRun> self(this);
    const std::shared_ptr<UpscaleBridge> bridge = m_bridge;
    std::exception_ptr failure;
    try {
        co_await bridge->prepareModel(model);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (isLive(self)) {
            self->m_preparedModels.insert(model);
        }
        co_return true;
    }
    if (isLive(self)) {
        NoticeService::instance()->show(DisplayTexts::engineFailedNotice(caughtText(failure)));
    }
    co_return false;
}

QCoro::Task<> BatchRun::upscale() {
    if (m_jobs->isEmpty() || m_isUpscaling || m_preparing) {
        co_return;
    }
    QPointer<BatchRun> self(this);
    m_preparing = true;
    const bool ready = co_await prepareModel(m_choices().model);
    if (!self) {
        co_return;
    }
    self->m_preparing = false;
    if (!ready || !self->m_attached) {
        co_return;
    }
    co_await runBatch(self);
}

QCoro::Task<> BatchRun::runBatch(QPointer<BatchRun> self) {
    const std::shared_ptr<UpscaleBridge> bridge = self->m_bridge;
    const std::shared_ptr<RunClock> clock = self->m_clock;
    self->setIsUpscaling(true);
    // A run goes on where the last one ended: a job whose result was saved with this model and
    // scale, from its source as it is now, keeps it and is not run again. When every job has
    // one, the user asks for all of them again. Decided once, as the run starts (each looks at
    // the disk): a job the queue gains meanwhile is due.
    const UpscaleChoices chosen = self->m_choices();
    const QList<UpscaleJob *> queued = self->m_jobs->jobs();
    QList<QPointer<UpscaleJob>> kept;
    for (UpscaleJob *job : queued) {
        if (job->isSavedWith(chosen.model, chosen.scale)) {
            kept << job;
        }
    }
    if (kept.size() == queued.size()) {
        kept.clear();
    }
    const auto due = [&kept](UpscaleJob *job) {
        return !kept.contains(job);
    };
    for (UpscaleJob *job : queued) {
        if (!due(job)) {
            continue;
        }
        // The new run makes a new result; the old one would never be shown again.
        discardResult(job);
        job->setOutputPath(std::nullopt);
        job->setError(std::nullopt);
        job->setStopped(false);
        job->setProgress(0.0);
    }
    self->m_stopRequested = false;
    // The queue may grow or be replaced by drops while the run waits: its length is read
    // afresh before every job.
    for (int i = 0; i < self->m_jobs->count() && !self->m_stopRequested; ++i) {
        const QSharedPointer<UpscaleJob> job = self->m_jobs->at(i);
        if (!due(job.data())) {
            continue;
        }
        Q_EMIT self->jobStarted(i);
        self->setRunJob(job.data());
        advance(self, job.data(), progressCurrent);
        advance(self, job.data(), progressEngineStarts);
        co_await runJob(self, bridge, clock, job);
        // A job whose queue was replaced meanwhile is shown nowhere: its result goes at once.
        if (self && !self->m_jobs->jobs().contains(job.data())) {
            discardResult(job.data());
        }
        if (self && (job->state() == UpscaleJob::Done || job->state() == UpscaleJob::Failed)) {
            Q_EMIT self->announced(DisplayTexts::jobEndedAnnouncement(job.data()));
        }
        // Closing the app detaches the workspace: the job in progress was carried to its end,
        // the rest is left alone.
        if (!isLive(self)) {
            co_return;
        }
    }
    const bool stopped = self->m_stopRequested;
    self->m_stopRequested = false;
    self->setRunJob(nullptr);
    self->setIsUpscaling(false);
    int done = 0;
    for (const UpscaleJob *job : self->m_jobs->jobs()) {
        done += job->state() == UpscaleJob::Done ? 1 : 0;
    }
    Q_EMIT self->announced(DisplayTexts::runEndedAnnouncement(stopped, done, self->m_jobs->count()));
}

void BatchRun::stop() {
    if (!m_isUpscaling) {
        return;
    }
    m_stopRequested = true;
    if (m_control) {
        m_control->cancel();
    }
}

QCoro::Task<> BatchRun::runJob(QPointer<BatchRun> self, std::shared_ptr<UpscaleBridge> bridge,
                               std::shared_ptr<RunClock> clock, QSharedPointer<UpscaleJob> job) {
    const QString source = job->file();
    // The choices are read when each engine call is made; the screens keep them still during a
    // run. A run whose workspace went keeps the last ones it read.
    const std::function<UpscaleChoices()> choices = [self, last = self->m_choices()]() mutable {
        if (self) {
            last = self->m_choices();
        }
        return last;
    };
    const auto control = std::make_shared<UpscaleControl>();
    self->m_control = control;
    // Once the engine tells how far it is as it goes, the bar follows it and the creep only
    // counts the seconds; until then (and for an engine that never does) the creep moves it,
    // and the end of each pass moves it at least as far. The connection ends with this call,
    // whoever still holds the control.
    const QObject scope;
    QObject::connect(control.get(), &UpscaleControl::progressChanged, &scope,
                     [self, ticking = job.data()](double fraction) {
                         if (!isLive(self) || ticking->hasOutput() || ticking->hasError()) {
                             return;
                         }
                         // Never back: the creep may have gone further before the first report.
                         // Not shown at once either: the seconds show it every other second.
                         ticking->setProgress(std::max(ticking->progress(), engineProgress(fraction)));
                     });
    std::optional<ProgressCreep> creep;
    std::exception_ptr failure;
    try {
        const UpscaleChoices chosen = choices();
        std::optional<double> expectedSeconds;
        if (const std::optional<double> speed =
                self->m_speeds ? self->m_speeds->pixelsPerSecond(chosen.model) : std::nullopt) {
            expectedSeconds = double(engineWorkPixels(job->width(), job->height(), chosen.scale)) / *speed;
        }
        creep.emplace(*clock, expectedSeconds,
                      [self, control = control.get(), ticking = job.data()](double progress, int seconds) {
                          if (!isLive(self) || ticking->hasOutput() || ticking->hasError()) {
                              return;
                          }
                          if (!control->engineReportsAsItGoes()) {
                              ticking->setProgress(std::max(ticking->progress(), progress));
                          }
                          self->setRunSeconds(seconds);
                      });
        const ModelType model = chosen.model;
        const std::function<void(const QString &)> upscaled = [self, &creep, model, ticking = job.data(),
                                                               &choices](const QString &result) {
            creep->stop();
            if (self && self->m_speeds) {
                self->m_speeds->record(model,
                                       engineWorkPixels(ticking->width(), ticking->height(), choices().scale),
                                       creep->elapsedMilliseconds());
            }
            ticking->setOutputPath(result);
            advance(self, ticking, progressEngineDone);
        };
        // Taken before the engine reads the source: a source written while the engine works
        // leaves a result that is not the source's any more.
        const std::optional<UpscaleJob::SourceStamp> read = job->sourceStampNow();
        co_await upscaleAndSave(bridge, source, choices, upscaled, control);
        const UpscaleChoices saved = choices();
        job->setSaved(saved.model, saved.scale, read);
        advance(self, job.data(), progressSaved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_control == control) {
        self->m_control.reset();
    }
    if (!failure) {
        co_return;
    }
    if (creep) {
        creep->stop();
    }
    job->setOutputPath(std::nullopt);
    bool stopped = false;
    try {
        std::rethrow_exception(failure);
    } catch (const Stopped &) {
        stopped = true;
    } catch (...) {
    }
    if (stopped) {
        job->setStopped(true);
    } else {
        job->setError(caughtText(failure));
    }
    advance(self, job.data(), 0.0);
}

void BatchRun::advance(const QPointer<BatchRun> &self, UpscaleJob *job, double progress) {
    const double before = job->progress();
    job->setProgress(progress);
    if (self && self->m_runJob == job && job->progress() != before) {
        self->setRunProgress(job->progress());
    }
}

void BatchRun::setIsUpscaling(bool upscaling) {
    if (upscaling == m_isUpscaling) {
        return;
    }
    m_isUpscaling = upscaling;
    Q_EMIT isUpscalingChanged();
}

void BatchRun::setRunJob(UpscaleJob *job) {
    setRunSeconds(0);
    if (job != m_runJob) {
        m_runJob = job;
        Q_EMIT runJobChanged();
    }
    setRunProgress(job ? job->progress() : 0.0);
}

void BatchRun::setRunSeconds(int seconds) {
    if (seconds == m_runSeconds) {
        return;
    }
    m_runSeconds = seconds;
    Q_EMIT runSecondsChanged();
    if (m_runJob && seconds % runShowSeconds == 0) {
        setRunProgress(m_runJob->progress());
    }
}

void BatchRun::setRunProgress(double progress) {
    if (progress == m_runProgress) {
        return;
    }
    m_runProgress = progress;
    Q_EMIT runProgressChanged();
}
