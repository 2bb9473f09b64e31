#include "workspace/upscalerhomescreenstate.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/filedialogservice.h"
#include "platform/fileops.h"
#include "platform/noticeservice.h"
#include "platform/shareservice.h"
#include "workspace/imageintake.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>

namespace {

// Progress of a job through a run.
constexpr double progressCurrent = 0.08;
constexpr double progressEngineStarts = 0.18;
constexpr double progressCreepLimit = 0.62; // added to 0.18 at most: the bar never passes 0.8 on its own
constexpr double creepSeconds = 45.0;
constexpr int progressTickMilliseconds = 250;
constexpr double progressEngineDone = 0.9;
constexpr double progressSaved = 1.0;
// The creep of the progress timer reaches runProgress every this many seconds.
constexpr int runShowSeconds = 2;

QString caughtText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The registered dialogs; their absence (a failed registration) fails like a broken dialog.
std::shared_ptr<FileDialogService> fileDialogs() {
    auto dialogs = FileDialogService::instance();
    if (!dialogs) {
        throw PlatformError(QStringLiteral("No file dialog service."));
    }
    return dialogs;
}

// A result is a full-size image in the temporary folder, which is memory on many desktops: it
// goes as soon as nothing shows it any more.
void discardResult(const UpscaleJob *job) {
    if (const std::optional<QString> path = job->outputPath()) {
        removeInBackground(*path);
    }
}

// Resumes its waiter once the compare viewer closes or the workspace goes away.
class CompareWaiter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

} // namespace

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
    m_bridge = std::make_shared<NativeUpscaleBridge>();
    m_clock = std::make_shared<SystemRunClock>();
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

void UpscalerHomeScreenState::setBridge(std::shared_ptr<UpscaleBridge> bridge) {
    m_bridge = bridge ? std::move(bridge) : std::make_shared<NativeUpscaleBridge>();
}

void UpscalerHomeScreenState::setClock(std::shared_ptr<RunClock> clock) {
    m_clock = clock ? std::move(clock) : std::make_shared<SystemRunClock>();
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

bool UpscalerHomeScreenState::storeSelectedIndex(int position) {
    if (position == m_selectedIndex) {
        return false;
    }
    m_selectedIndex = position;
    return true;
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

void UpscalerHomeScreenState::setRunJob(UpscaleJob *job) {
    setRunSeconds(0);
    if (job != m_runJob) {
        disconnect(m_runJobProgress);
        m_runJob = job;
        if (job) {
            m_runJobProgress = connect(job, &UpscaleJob::progressChanged, this, [this] {
                if (!m_creeping && m_runJob) {
                    setRunProgress(m_runJob->progress());
                }
            });
        }
        Q_EMIT runJobChanged();
    }
    setRunProgress(job ? job->progress() : 0.0);
}

void UpscalerHomeScreenState::setRunSeconds(int seconds) {
    if (seconds == m_runSeconds) {
        return;
    }
    m_runSeconds = seconds;
    Q_EMIT runSecondsChanged();
    if (m_runJob && seconds % runShowSeconds == 0) {
        setRunProgress(m_runJob->progress());
    }
}

void UpscalerHomeScreenState::setRunProgress(double progress) {
    if (progress == m_runProgress) {
        return;
    }
    m_runProgress = progress;
    Q_EMIT runProgressChanged();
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

// --- Intake --------------------------------------------------------------------------------

QCoro::Task<> UpscalerHomeScreenState::addImages(QList<FileReference> files, bool replaceExisting) {
    QPointer<UpscalerHomeScreenState> self(this);
    QList<QSharedPointer<UpscaleJob>> newJobs;
    try {
        // One after the other: a batch of large photos never decodes twice at once.
        for (const FileReference &file : files) {
            const QSize size = co_await measureImage(file);
            newJobs << UpscaleJob::create(file, size.width(), size.height());
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Could not add images: ") + errorText(error);
        co_return;
    }
    if (!isLive(self) || newJobs.isEmpty()) {
        co_return;
    }
    // The first new job becomes the selected one.
    const bool moved = self->storeSelectedIndex(replaceExisting ? 0 : self->m_jobs->count());
    if (replaceExisting) {
        for (const UpscaleJob *job : self->m_jobs->jobs()) {
            discardResult(job);
        }
        self->m_jobs->replace(newJobs);
    } else {
        self->m_jobs->append(newJobs);
    }
    if (moved) {
        Q_EMIT self->selectedIndexChanged();
    }
}

QCoro::Task<> UpscalerHomeScreenState::addDroppedFiles(QList<FileReference> files) {
    QList<FileReference> images;
    for (const FileReference &file : files) {
        if (hasImageExtension(file.path)) {
            images << file;
        }
    }
    if (images.isEmpty()) {
        co_return;
    }
    const bool replaceExisting = images.size() == 1;
    co_await addImages(images, replaceExisting);
}

QCoro::Task<> UpscalerHomeScreenState::pickOne() {
    QPointer<UpscalerHomeScreenState> self(this);
    std::optional<FileReference> file;
    try {
        const auto dialogs = fileDialogs();
        const QList<FileTypeGroup> types{imageTypeGroup()};
        file = co_await dialogs->openFile(types, std::nullopt, std::nullopt);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("File dialog failed: ") + errorText(error);
        co_return;
    }
    if (!file || !self) {
        co_return;
    }
    const QList<FileReference> files{*file};
    co_await self->addImages(files, true);
}

QCoro::Task<> UpscalerHomeScreenState::pickBatch() {
    QPointer<UpscalerHomeScreenState> self(this);
    QList<FileReference> files;
    try {
        const auto dialogs = fileDialogs();
        const QList<FileTypeGroup> types{imageTypeGroup()};
        files = co_await dialogs->openFiles(types, std::nullopt, std::nullopt);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("File dialog failed: ") + errorText(error);
        co_return;
    }
    if (files.isEmpty() || !self) {
        co_return;
    }
    co_await self->addImages(files, false);
}

void UpscalerHomeScreenState::removeJob(int position) {
    if (m_isUpscaling || position < 0 || position >= m_jobs->count()) {
        return;
    }
    const int remaining = m_jobs->count() - 1;
    const bool moved = storeSelectedIndex(remaining == 0 ? 0 : std::clamp(m_selectedIndex, 0, remaining - 1));
    discardResult(m_jobs->at(position).data());
    m_jobs->removeAt(position);
    if (moved) {
        Q_EMIT selectedIndexChanged();
    }
}

// --- Batch run -----------------------------------------------------------------------------

QCoro::Task<bool> UpscalerHomeScreenState::confirmModelDownload() {
    const ModelType model = m_model;
    if (m_preparedModels.contains(model)) {
        co_return true;
    }
    QPointer<UpscalerHomeScreenState> self(this);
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
        NoticeService::instance()->show(QStringLiteral("Engine failed: ") + caughtText(failure));
    }
    co_return false;
}

QCoro::Task<> UpscalerHomeScreenState::upscale() {
    if (m_jobs->isEmpty() || m_isUpscaling || m_preparing) {
        co_return;
    }
    QPointer<UpscalerHomeScreenState> self(this);
    m_preparing = true;
    const bool ready = co_await confirmModelDownload();
    if (!self) {
        co_return;
    }
    self->m_preparing = false;
    if (!ready || !self->m_attached) {
        co_return;
    }
    co_await runBatch(self);
}

QCoro::Task<> UpscalerHomeScreenState::runBatch(QPointer<UpscalerHomeScreenState> self) {
    const std::shared_ptr<UpscaleBridge> bridge = self->m_bridge;
    const std::shared_ptr<RunClock> clock = self->m_clock;
    self->setIsUpscaling(true);
    for (UpscaleJob *job : self->m_jobs->jobs()) {
        // The new run makes a new result; the old one would never be shown again.
        discardResult(job);
        job->setOutputPath(std::nullopt);
        job->setError(std::nullopt);
        job->setProgress(0.0);
    }
    // The queue may grow or be replaced by drops while the run waits: its length is read
    // afresh before every job.
    for (int i = 0; i < self->m_jobs->count(); ++i) {
        const QSharedPointer<UpscaleJob> job = self->m_jobs->at(i);
        self->selectJob(i);
        self->setRunJob(job.data());
        job->setProgress(progressCurrent);
        job->setProgress(progressEngineStarts);
        co_await runJob(self, bridge, clock, job);
        // A job whose queue was replaced meanwhile is shown nowhere: its result goes at once.
        if (self && !self->m_jobs->jobs().contains(job.data())) {
            discardResult(job.data());
        }
        // Closing the app detaches the workspace: the job in progress was carried to its end,
        // the rest is left alone.
        if (!isLive(self)) {
            co_return;
        }
    }
    self->setRunJob(nullptr);
    self->setIsUpscaling(false);
}

QCoro::Task<> UpscalerHomeScreenState::runJob(QPointer<UpscalerHomeScreenState> self,
                                              std::shared_ptr<UpscaleBridge> bridge,
                                              std::shared_ptr<RunClock> clock,
                                              QSharedPointer<UpscaleJob> job) {
    const QString source = job->file();
    ModelType model = self->m_model;
    int scale = self->m_scale;
    std::optional<QString> outputFolder = self->m_outputFolder;

    const std::unique_ptr<Stopwatch> stopwatch = clock->createStopwatch();
    std::unique_ptr<PeriodicTimer> timer;
    std::exception_ptr failure;
    try {
        stopwatch->start();
        timer = clock->createTimer();
        timer->start(progressTickMilliseconds, [self, watch = stopwatch.get(), ticking = job.data()] {
            if (!isLive(self) || ticking->hasOutput() || ticking->hasError()) {
                return;
            }
            const qint64 elapsed = watch->elapsedMilliseconds();
            const double seconds = double(elapsed) / 1000.0;
            self->m_creeping = true;
            ticking->setProgress(progressEngineStarts + std::min(seconds / creepSeconds, progressCreepLimit));
            self->m_creeping = false;
            self->setRunSeconds(int(elapsed / 1000));
        });
        const UpscaleResult result = co_await bridge->upscaleImage(source, model, scale);
        stopwatch->stop();
        timer->cancel();

        job->setOutputPath(result.outputPath);
        job->setProgress(progressEngineDone);
        // The choices are read when each call is made; the screens keep them still during a run.
        if (self) {
            model = self->m_model;
            scale = self->m_scale;
            outputFolder = self->m_outputFolder;
        }
        co_await bridge->saveImage(result.outputPath, model, source, outputFolder, scale);
        job->setProgress(progressSaved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    stopwatch->stop();
    if (timer) {
        timer->cancel();
    }
    if (const std::optional<QString> result = job->outputPath()) {
        // The engine's file is useless without its saved copy; a failed clean-up changes nothing.
        auto remove = [path = *result] {
            QFile::remove(path);
        }; // not inside co_await: g++ 12 frees it twice
        try {
            co_await runInBackground(std::move(remove));
        } catch (...) {
        }
    }
    job->setOutputPath(std::nullopt);
    job->setError(caughtText(failure));
    job->setProgress(0.0);
}

// --- Result actions ------------------------------------------------------------------------

QCoro::Task<> UpscalerHomeScreenState::shareSelected() {
    const UpscaleJob *job = selectedJob();
    if (!job || !job->hasOutput()) {
        co_return;
    }
    const QStringList files{*job->outputPath()};
    try {
        const auto share = ShareService::instance();
        if (!share) {
            throw PlatformError(QStringLiteral("No share service."));
        }
        co_await share->shareFiles(files, QStringLiteral("Upscaled image"));
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Share failed: ") + errorText(error);
    }
}

QCoro::Task<> UpscalerHomeScreenState::chooseOutputFolder() {
    QPointer<UpscalerHomeScreenState> self(this);
    std::optional<QString> folder;
    try {
        const auto dialogs = fileDialogs();
        folder = co_await dialogs->getDirectoryPath(std::nullopt, QStringLiteral("Use this folder"));
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Folder dialog failed: ") + errorText(error);
        co_return;
    }
    if (folder && !folder->isEmpty() && isLive(self)) {
        self->setOutputFolder(*folder);
    }
}

QCoro::Task<> UpscalerHomeScreenState::openCompare(int position) {
    if (position < 0 || position >= m_jobs->count()) {
        co_return;
    }
    selectJob(position);
    // The viewer keeps this job even if the queue changes under it.
    const QSharedPointer<UpscaleJob> job = m_jobs->at(position);
    if (m_compareJob) {
        Q_EMIT compareClosed();
    }
    CompareWaiter waiter;
    connect(this, &UpscalerHomeScreenState::compareClosed, &waiter, &CompareWaiter::done);
    connect(this, &QObject::destroyed, &waiter, &CompareWaiter::done);
    m_compareJob = job;
    Q_EMIT compareJobChanged();
    co_await qCoro(&waiter, &CompareWaiter::done);
}

void UpscalerHomeScreenState::closeCompare() {
    if (!m_compareJob) {
        return;
    }
    m_compareJob.reset();
    Q_EMIT compareJobChanged();
    Q_EMIT compareClosed();
}

// --- Starters for the screens --------------------------------------------------------------

QCoro::QmlTask UpscalerHomeScreenState::startPickOne() {
    return pickOne();
}

QCoro::QmlTask UpscalerHomeScreenState::startPickBatch() {
    return pickBatch();
}

QCoro::QmlTask UpscalerHomeScreenState::startAddDroppedFiles(const QList<QUrl> &urls) {
    QList<FileReference> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            files << FileReference::fromPath(QDir::toNativeSeparators(url.toLocalFile()));
        }
    }
    return addDroppedFiles(files);
}

QCoro::QmlTask UpscalerHomeScreenState::startUpscale() {
    return upscale();
}

QCoro::QmlTask UpscalerHomeScreenState::startShareSelected() {
    return shareSelected();
}

QCoro::QmlTask UpscalerHomeScreenState::startChooseOutputFolder() {
    return chooseOutputFolder();
}

QCoro::QmlTask UpscalerHomeScreenState::startOpenCompare(int position) {
    return openCompare(position);
}

#include "upscalerhomescreenstate.moc"
