// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/upscalerhomescreenstate.h"

#include "credits/loadrewards.h"

#include "platform/errors.h"
#include "platform/noticeservice.h"
#include "platform/shareservice.h"
#include "workspace/jobintake.h"
#include "workspace/queueestimate.h"
#include "workspace/rememberedchoices.h"

#include "bridge/batchestimate.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <QCoroSignal>

#include <algorithm>

namespace {

// Resumes its waiter once the compare viewer closes or the workspace goes away.
class CompareWaiter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // qCoro waits on a single signal, so the two events that can end the wait are both connected
    // to this one.
    void done();
};

} // namespace

// The job model, the speeds and the folder drop are children of this object. The run is made in
// the body, and none of the queue's signals may reach refreshDerived before it exists, because
// computeDerived asks m_run whether a run is on.
UpscalerHomeScreenState::UpscalerHomeScreenState(QObject *parent)
    : QObject(parent), m_jobs(new JobListModel(this)), m_speeds(new EngineSpeeds(this)),
      m_folderDrop(new FolderDrop(this)) {
    // The queue's own signals drive the refresh, so methods that add or remove jobs do not call
    // refreshDerived themselves.
    connect(m_jobs, &QAbstractItemModel::rowsInserted, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &QAbstractItemModel::rowsRemoved, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &QAbstractItemModel::modelReset, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &JobListModel::jobOutputChanged, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_jobs, &JobListModel::jobSizeChanged, this, &UpscalerHomeScreenState::refreshDerived);
    // The lambda turns the raw pointer into the QPointer that recheckSource takes. The returned
    // task is dropped; the coroutine goes on without it.
    connect(m_jobs, &JobListModel::jobSourceChanged, this, [this](UpscaleJob *job) { recheckSource(job); });
    // The run gets a function instead of values, so each call sees the model, scale and folder as
    // they are at that moment. It captures this, which holds because m_run is destroyed before the
    // members it reads.
    m_run = std::make_unique<BatchRun>(m_jobs, [this] {
        return UpscaleChoices{m_model, m_scale, m_outputFolder};
    });
    m_run->setSpeeds(m_speeds);
    connect(m_speeds, &EngineSpeeds::changed, this, &UpscalerHomeScreenState::refreshDerived);
    // The selection follows the run: as a job starts, it becomes the selected one.
    connect(m_run.get(), &BatchRun::jobStarted, this, &UpscalerHomeScreenState::selectJob);
    // The run flag is not part of Derived, so it has its own signal, but canShare, statusText and
    // remainingTime depend on it and need the refresh.
    connect(m_run.get(), &BatchRun::isUpscalingChanged, this, [this] {
        Q_EMIT isUpscalingChanged();
        refreshDerived();
    });
    connect(m_run.get(), &BatchRun::runJobChanged, this, &UpscalerHomeScreenState::runJobChanged);
    connect(m_run.get(), &BatchRun::runProgressChanged, this, &UpscalerHomeScreenState::runProgressChanged);
    connect(m_run.get(), &BatchRun::runSecondsChanged, this, &UpscalerHomeScreenState::runSecondsChanged);
    // The queue's time left follows the job in progress.
    connect(m_run.get(), &BatchRun::runSecondsChanged, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_run.get(), &BatchRun::runJobChanged, this, &UpscalerHomeScreenState::refreshDerived);
    connect(m_run.get(), &BatchRun::announced, this, &UpscalerHomeScreenState::announced);
    // Assigned directly, without refreshDerived, so the first values are in place for an empty
    // queue and no change signals are sent.
    m_derived = computeDerived();
}

// While this destructor runs, a QPointer to the object is not yet null, so clearing m_attached is
// what makes isLive false for a coroutine that resumes during teardown. The flag is set directly,
// so attachedChanged is not sent.
UpscalerHomeScreenState::~UpscalerHomeScreenState() {
    m_attached = false;
    m_run->setAttached(false);
}

QVariantList UpscalerHomeScreenState::modelChoices() {
    QVariantList choices;
    for (ModelType model : allModelTypes) {
        // The value is the enumerator's number, while selectModel(int) reads its argument as a
        // position in allModelTypes. The two agree only while the enumerators are numbered in the
        // order of that list.
        choices << QVariantMap{{QStringLiteral("value"), int(model)},
                               {QStringLiteral("name"), modelValueName(model)},
                               {QStringLiteral("label"), modelLabel(model)},
                               {QStringLiteral("subtitle"), modelSubtitle(model)}};
    }
    return choices;
}

QString UpscalerHomeScreenState::outputFolderLabel() const {
    return m_outputFolder.value_or(DisplayTexts::defaultOutputFolderLabel());
}

QList<UpscaleJob *> UpscalerHomeScreenState::completed() const {
    QList<UpscaleJob *> jobs;
    for (QObject *job : m_derived.completed) {
        // Derived keeps QObject pointers because the QML property needs that type. computeDerived
        // puts nothing but UpscaleJob objects in the list, which is what makes the static_cast
        // valid.
        jobs << static_cast<UpscaleJob *>(job);
    }
    return jobs;
}

// Every change is passed on to the run, but the loading below belongs to the first attach:
// detaching and attaching again does not repeat it.
void UpscalerHomeScreenState::setAttached(bool attached) {
    if (attached == m_attached) {
        return;
    }
    m_attached = attached;
    m_run->setAttached(attached);
    if (attached && !m_rewardsStarted) {
        // Once per workspace, not waited for: nothing on screen depends on the record.
        m_rewardsStarted = true;
        loadRewards();
        m_speeds->load();
        restoreChoices();
    }
    Q_EMIT attachedChanged();
}

// Uses applyModel and applyScale instead of the select methods, so restored values are neither
// written back to the preferences nor marked as the user's choice. After the wait it works through
// self, since the object may be gone.
QCoro::Task<> UpscalerHomeScreenState::restoreChoices() {
    QPointer<UpscalerHomeScreenState> self(this);
    const RememberedChoices::Choices remembered = co_await RememberedChoices::load();
    if (!isLive(self)) {
        co_return;
    }
    // What the user chose while the preferences were read wins over what they hold.
    if (remembered.model && !self->m_chosen.model) {
        self->applyModel(*remembered.model);
    }
    if (remembered.scale && !self->m_chosen.scale) {
        self->applyScale(*remembered.scale);
    }
    // The notice about a missing folder sits inside this check too: once the user has picked a
    // folder, the old one no longer matters. Otherwise the default folder stays in use.
    if (!self->m_chosen.outputFolder) {
        if (remembered.outputFolder) {
            self->setOutputFolder(remembered.outputFolder);
        } else if (remembered.missingFolder) {
            NoticeService::instance()->show(
                DisplayTexts::missingOutputFolderNotice(*remembered.missingFolder));
        }
    }
}

void UpscalerHomeScreenState::setBridge(std::shared_ptr<UpscaleBridge> bridge) {
    m_run->setBridge(std::move(bridge));
}

void UpscalerHomeScreenState::setClock(std::shared_ptr<RunClock> clock) {
    m_run->setClock(std::move(clock));
}

void UpscalerHomeScreenState::selectModel(ModelType model) {
    // Set even when the model stays the same, so that picking the one already in use during the
    // load also keeps restoreChoices from replacing it.
    m_chosen.model = true;
    if (applyModel(model)) {
        RememberedChoices::saveModel(model);
    }
}

// The result tells selectModel whether there is something new to save. The refresh is needed
// because the estimate and the time left depend on the model.
bool UpscalerHomeScreenState::applyModel(ModelType model) {
    if (model == m_model) {
        return false;
    }
    m_model = model;
    Q_EMIT modelChanged();
    refreshDerived();
    return true;
}

void UpscalerHomeScreenState::selectModel(int model) {
    // The deck only offers the listed models; anything else is not a model.
    if (model < 0 || model >= int(allModelTypes.size())) {
        return;
    }
    selectModel(allModelTypes[model]);
}

void UpscalerHomeScreenState::selectScale(int scale) {
    m_chosen.scale = true;
    if (applyScale(scale)) {
        RememberedChoices::saveScale(scale);
    }
}

bool UpscalerHomeScreenState::applyScale(int scale) {
    if (scale == m_scale) {
        return false;
    }
    m_scale = scale;
    Q_EMIT scaleChanged();
    refreshDerived();
    return true;
}

// The position is stored as given. computeDerived clamps it when it looks up the selected job, so
// an index beyond the queue still finds one.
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

// An empty optional stands for the default folder. No refresh follows, because no derived value
// depends on the folder.
void UpscalerHomeScreenState::setOutputFolder(std::optional<QString> folder) {
    if (folder == m_outputFolder) {
        return;
    }
    m_outputFolder = std::move(folder);
    Q_EMIT outputFolderChanged();
}

// Builds a full set of values from the queue, the choices and the run, without changing state or
// sending signals. refreshDerived compares the result with the last set.
UpscalerHomeScreenState::Derived UpscalerHomeScreenState::computeDerived() const {
    Derived derived;
    const int count = m_jobs->count();
    derived.jobCount = count;
    if (count > 0) {
        // With 3 jobs and a stored index of 5 this gives the job at 2. The count check must come
        // first, since an empty queue would give clamp an upper bound of -1, below its lower one.
        // The pointer does not own the job; the queue keeps it alive.
        derived.selectedJob = m_jobs->at(std::clamp(m_selectedIndex, 0, count - 1)).data();
    }
    for (UpscaleJob *job : m_jobs->jobs()) {
        // Only the output path counts here, so a job that has both a result and an error is in the
        // list.
        if (job->hasOutput()) {
            derived.completed << job;
        }
    }
    if (const UpscaleJob *job = derived.selectedJob) {
        derived.selectedResolution = resolutionText(job->width(), job->height(), m_scale);
        derived.estimate =
            estimateText(job->width(), job->height(), m_model, m_scale, m_speeds->pixelsPerSecond(m_model));
    } else {
        derived.selectedResolution = DisplayTexts::noSelectionResolution();
        derived.estimate = DisplayTexts::noSelectionEstimate();
    }
    derived.currentPosition = count > 0 ? m_selectedIndex + 1 : 0;
    derived.canShare = derived.selectedJob && derived.selectedJob->hasOutput() && !isUpscaling();
    derived.statusText = DisplayTexts::statusText(count, isUpscaling(), derived.currentPosition,
                                                  int(derived.completed.size()));
    // Outside a run, or when queueRemaining gives no value, the text stays empty.
    if (isUpscaling()) {
        if (const std::optional<QueueRemaining> remaining =
                queueRemaining(m_jobs->jobs(), m_run->runJob(), m_run->runSeconds(), m_scale,
                               m_speeds->pixelsPerSecond(m_model))) {
            derived.remainingTime = BatchEstimate::remainingText(remaining->seconds, remaining->images);
        }
    }
    return derived;
}

void UpscalerHomeScreenState::refreshDerived() {
    // The new set replaces the old one before the first signal goes out, so a slot that reads
    // several properties finds them all up to date and consistent with each other.
    const Derived before = m_derived;
    m_derived = computeDerived();
    if (m_derived.jobCount != before.jobCount) {
        Q_EMIT jobCountChanged();
        // Sent only when the count crosses zero: going from 0 to 3 jobs sends it, going from 3 to
        // 5 does not.
        if ((m_derived.jobCount > 0) != (before.jobCount > 0)) {
            Q_EMIT hasImagesChanged();
        }
    }
    // Compared by address only. The previous job may have been deleted with its queue, so the old
    // pointer must not be followed.
    if (m_derived.selectedJob != before.selectedJob) {
        Q_EMIT selectedJobChanged();
    }
    if (m_derived.completed != before.completed) {
        Q_EMIT completedChanged();
    }
    // The list can change while its size does not, for example when one finished job takes the
    // place of another, so the count has its own check.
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
    if (m_derived.remainingTime != before.remainingTime) {
        Q_EMIT remainingTimeChanged();
    }
}

// --- Intake --------------------------------------------------------------------------------

QCoro::Task<> UpscalerHomeScreenState::addImages(QList<FileReference> files, bool replaceExisting,
                                                 QList<Refusal> refused) {
    QPointer<UpscalerHomeScreenState> self(this);
    JobIntake::Intake intake = co_await JobIntake::createJobs(files);
    if (!isLive(self)) {
        co_return;
    }
    // What could not be decoded first, then what the drop's filter turned away.
    refused = intake.refused + refused;
    // No file is turned away without a word; the others are added all the same.
    if (!refused.isEmpty()) {
        NoticeService::instance()->show(DisplayTexts::refusalNotice(refused));
    }
    // Comes after the notice, so an intake in which every file was refused still says why. The
    // queue is left as it was, even when it was to be replaced.
    if (intake.jobs.isEmpty()) {
        co_return;
    }
    // The first new job becomes the selected one.
    const bool moved = self->storeSelectedIndex(replaceExisting ? 0 : self->m_jobs->count());
    if (replaceExisting) {
        for (const UpscaleJob *job : self->m_jobs->jobs()) {
            // Done while the old jobs are still in the queue, since replace lets go of them.
            discardResult(job);
        }
        self->m_jobs->replace(intake.jobs);
    } else {
        self->m_jobs->append(intake.jobs);
    }
    if (moved) {
        Q_EMIT self->selectedIndexChanged();
    }
}

QCoro::Task<> UpscalerHomeScreenState::addDroppedFiles(QList<FileReference> files) {
    QPointer<UpscalerHomeScreenState> self(this);
    std::optional<FolderDrop::Expanded> expanded = co_await m_folderDrop->expand(files);
    if (!expanded || !isLive(self)) {
        co_return;
    }
    // Starts with what the folder expansion turned away; the image filter is handed the same list
    // for its own refusals, so one notice covers both.
    QList<Refusal> refused = expanded->refused;
    const QList<FileReference> images = JobIntake::imageFiles(expanded->files, &refused);
    if (images.isEmpty()) {
        // Without images addImages is not called, so its notice has to be shown here.
        if (!refused.isEmpty() && isAttached()) {
            NoticeService::instance()->show(DisplayTexts::refusalNotice(refused));
        }
        co_return;
    }
    // A folder's images are added, even when it holds one.
    const bool replaceExisting = images.size() == 1 && !expanded->hadFolders;
    co_await addImages(images, replaceExisting, refused);
}

QCoro::Task<> UpscalerHomeScreenState::pickOne() {
    QPointer<UpscalerHomeScreenState> self(this);
    const std::optional<FileReference> file = co_await JobIntake::pickOne();
    // Only the object's existence is checked here, as it is needed for the call below. Whether a
    // screen is attached is checked by addImages after its own wait.
    if (!file || !self) {
        co_return;
    }
    const QList<FileReference> files{*file};
    co_await self->addImages(files, true);
}

QCoro::Task<> UpscalerHomeScreenState::pickBatch() {
    QPointer<UpscalerHomeScreenState> self(this);
    const QList<FileReference> files = co_await JobIntake::pickBatch();
    // An empty list ends the call with the queue untouched. Otherwise the files are appended, even
    // if just one was picked.
    if (files.isEmpty() || !self) {
        co_return;
    }
    co_await self->addImages(files, false);
}

QCoro::Task<> UpscalerHomeScreenState::recheckSource(QPointer<UpscaleJob> job) {
    // One check at a time for a job: a file being written changes many times over, and each
    // check decodes it whole. The check at work reads the file again for a change meanwhile.
    if (m_rechecking.contains(job)) {
        co_return;
    }
    m_rechecking << job;
    QPointer<UpscalerHomeScreenState> self(this);
    // The job's counter starts at 0 and goes up, so -1 guarantees a first pass. If the revision is
    // 3 at the start and becomes 4 while the image is measured, that result is dropped and a
    // second pass runs for 4. The loop ends when a pass finishes with no newer change, or when the
    // job or the screen is gone.
    for (int revision = -1; job && isLive(self) && job->sourceRevision() != revision;) {
        // Noted before the disk is looked at, so that a change during the read counts as a new
        // one.
        revision = job->sourceRevision();
        const FileReference file = FileReference::fromPath(job->file());
        std::optional<QSize> size;
        QString failure;
        // Checked before decoding so that a file that is gone gets its own message instead of a
        // decoder's.
        if (!QFileInfo::exists(file.path)) {
            failure = DisplayTexts::sourceGoneError(file.path);
        } else {
            try {
                size = co_await measureImage(file);
            } catch (const std::exception &error) {
                failure = DisplayTexts::refusalReason(refusalOf(file, error));
            }
        }
        // The continue goes back to the loop's condition, which either ends the loop or starts a
        // pass for the newer revision.
        if (!job || job->sourceRevision() != revision || !isLive(self)) {
            continue;
        }
        if (size) {
            // The size comes first, so a job that turns pending again when its failure is cleared
            // already has the right one.
            job->setSize(size->width(), size->height());
            job->setSourceFailure(std::nullopt);
        } else if (job != self->runJob() && !job->hasOutput()) {
            // The job in progress ends as its run says; a job with a result has its copy saved.
            job->setSourceFailure(failure);
        }
    }
    // Tests only that the object exists, not that it is attached: an entry left behind after a
    // detach would make later changes to this job return at the top. Entries whose job was deleted
    // are swept out as well.
    if (self) {
        self->m_rechecking.removeIf(
            [&job](const QPointer<UpscaleJob> &checked) { return !checked || checked == job; });
    }
}

void UpscalerHomeScreenState::removeJob(int position) {
    if (isUpscaling() || position < 0 || position >= m_jobs->count()) {
        return;
    }
    const int remaining = m_jobs->count() - 1;
    // With 3 jobs and the last one selected, removing one leaves 2 and the index 2 becomes 1.
    // Removing the only job needs its own case, as the upper bound would be -1. As in addImages,
    // the index is stored before the queue changes and announced after.
    const bool moved = storeSelectedIndex(remaining == 0 ? 0 : std::clamp(m_selectedIndex, 0, remaining - 1));
    discardResult(m_jobs->at(position).data());
    m_jobs->removeAt(position);
    if (moved) {
        Q_EMIT selectedIndexChanged();
    }
}

// --- Batch run -----------------------------------------------------------------------------

QCoro::Task<bool> UpscalerHomeScreenState::confirmModelDownload() {
    return m_run->prepareModel(m_model);
}

QCoro::Task<> UpscalerHomeScreenState::upscale() {
    return m_run->upscale();
}

void UpscalerHomeScreenState::stop() {
    m_run->stop();
}

// --- Result actions ------------------------------------------------------------------------

QCoro::Task<> UpscalerHomeScreenState::shareSelected() {
    const UpscaleJob *job = selectedJob();
    if (!job || !job->hasOutput()) {
        co_return;
    }
    // The path is copied before the wait and the job is not used after it, so the queue may change
    // while the share is open.
    const QStringList files{*job->outputPath()};
    try {
        const auto share = ShareService::instance();
        if (!share) {
            // Thrown so that a missing service ends in the same handler as a failed share, which
            // writes to the debug log and shows no notice.
            throw PlatformError(QStringLiteral("No share service."));
        }
        co_await share->shareFiles(files, DisplayTexts::shareTitle());
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Share failed: ") + errorText(error);
    }
}

QCoro::Task<> UpscalerHomeScreenState::chooseOutputFolder() {
    QPointer<UpscalerHomeScreenState> self(this);
    const std::optional<QString> folder = co_await JobIntake::pickFolder(DisplayTexts::chooseFolderButton());
    // A dialog that gives no folder changes nothing and leaves the chosen mark unset, so a
    // remembered folder may still be restored.
    if (folder && !folder->isEmpty() && isLive(self)) {
        self->m_chosen.outputFolder = true;
        self->setOutputFolder(*folder);
        RememberedChoices::saveOutputFolder(*folder);
    }
}

QCoro::Task<> UpscalerHomeScreenState::openCompare(int position) {
    if (position < 0 || position >= m_jobs->count()) {
        co_return;
    }
    selectJob(position);
    // The viewer keeps this job even if the queue changes under it.
    const QSharedPointer<UpscaleJob> job = m_jobs->at(position);
    // Ends the wait of the openCompare call whose viewer is being replaced. It must come before
    // the new waiter is connected, or this signal would end the new wait at once.
    if (m_compareJob) {
        Q_EMIT compareClosed();
    }
    CompareWaiter waiter;
    connect(this, &UpscalerHomeScreenState::compareClosed, &waiter, &CompareWaiter::done);
    // Without this, the coroutine would stay suspended for good if the workspace were destroyed
    // with the viewer open. No member is used after the wait, so resuming then is no problem.
    connect(this, &QObject::destroyed, &waiter, &CompareWaiter::done);
    m_compareJob = job;
    Q_EMIT compareJobChanged();
    co_await qCoro(&waiter, &CompareWaiter::done);
}

// A second call finds no job and does nothing. The job is cleared before the signals, so listeners
// read null from compareJob. The suspended openCompare still holds its own reference, which keeps
// the job alive until compareClosed lets that call finish.
void UpscalerHomeScreenState::closeCompare() {
    if (!m_compareJob) {
        return;
    }
    m_compareJob.reset();
    Q_EMIT compareJobChanged();
    Q_EMIT compareClosed();
}

void UpscalerHomeScreenState::setHelpShown(bool shown) {
    if (shown != m_helpShown) {
        m_helpShown = shown;
        Q_EMIT helpShownChanged();
    }
}

bool UpscalerHomeScreenState::pressKey(int key, int modifiers) {
    // Keeps just the four modifiers that matter. Enter on the number pad also carries Qt's keypad
    // modifier, and without the mask it would not count as a plain key.
    const auto held = Qt::KeyboardModifiers(modifiers) &
                      (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool control = held == Qt::ControlModifier;
    const bool plain = held == Qt::NoModifier;
    const bool returnKey = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_O && control) {
        startPickOne();
    } else if (key == Qt::Key_O && held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        startPickBatch();
    } else if (returnKey && control) {
        startUpscale();
    } else if (key == Qt::Key_Escape && plain && isUpscaling()) {
        stop();
    } else if (key == Qt::Key_Delete && plain && hasImages() && !isUpscaling()) {
        removeJob(std::clamp(m_selectedIndex, 0, jobCount() - 1));
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right) && plain && hasImages()) {
        const int step = key == Qt::Key_Left ? -1 : 1;
        // The inner clamp brings the stored index into the queue before the step, the outer one
        // stops at the ends. With 3 jobs and index 2, Right gives 3, clamped back to 2: the
        // selection stays, and the key still counts as handled.
        selectJob(std::clamp(std::clamp(m_selectedIndex, 0, jobCount() - 1) + step, 0, jobCount() - 1));
    } else if ((key == Qt::Key_Space || returnKey) && plain && hasImages()) {
        startOpenCompare(std::clamp(m_selectedIndex, 0, jobCount() - 1));
    } else if ((key == Qt::Key_F1 && plain) || key == Qt::Key_Question) {
        setHelpShown(true);
    } else {
        return false;
    }
    return true;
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
            // On Windows this turns C:/a.png into C:\a.png; on systems that use forward slashes
            // the path stays as it is.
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
