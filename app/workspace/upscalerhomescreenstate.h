// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "bridge/upscalebridge.h"
#include "platform/filereference.h"
#include "workspace/batchrun.h"
#include "workspace/displaytexts.h"
#include "workspace/enginespeeds.h"
#include "workspace/folderdrop.h"
#include "workspace/imageintake.h"
#include "workspace/joblistmodel.h"
#include "workspace/runclock.h"
#include "workspace/upscalejob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <QCoroQmlTask>
#include <QCoroTask>

#include <memory>
#include <optional>

// The state and controller of the home screen: the queue, the user's choices, the selection,
// the run flag and two bits of view state. The screens bind to its properties and call its
// invokables. It is the screens' one face of the workspace: taking images in is JobIntake's,
// the batch run BatchRun's, and the texts DisplayTexts'.
//
// "Attached" means a screen shows this state. Created from QML it attaches itself once the
// screen is complete; asynchronous operations check it (and that the object still exists)
// after every wait before they change anything the screen shows.
class UpscalerHomeScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(JobListModel *jobs READ jobs CONSTANT)
    Q_PROPERTY(int jobCount READ jobCount NOTIFY jobCountChanged)
    Q_PROPERTY(bool hasImages READ hasImages NOTIFY hasImagesChanged)
    Q_PROPERTY(int scale READ scale NOTIFY scaleChanged)
    // The position of the model in the list of modelChoices (0 "Digital Art", 1 "Photos").
    Q_PROPERTY(int model READ modelIndex NOTIFY modelChanged)
    // [{value, name, label, subtitle}] in the order the screens list them.
    Q_PROPERTY(QVariantList modelChoices READ modelChoices CONSTANT)
    Q_PROPERTY(bool isUpscaling READ isUpscaling NOTIFY isUpscalingChanged)
    // As stored; selectedJob clamps it into the queue.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(double compareSplit READ compareSplit NOTIFY compareSplitChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
    // Empty while the default folder is in use.
    Q_PROPERTY(QString outputFolder READ outputFolderText NOTIFY outputFolderChanged)
    Q_PROPERTY(bool hasOutputFolder READ hasOutputFolder NOTIFY outputFolderChanged)
    // The folder line's text: the chosen folder or "Downloads / Upscaled Images".
    Q_PROPERTY(QString outputFolderLabel READ outputFolderLabel NOTIFY outputFolderChanged)

    Q_PROPERTY(UpscaleJob *selectedJob READ selectedJob NOTIFY selectedJobChanged)
    Q_PROPERTY(QList<QObject *> completed READ completedObjects NOTIFY completedChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedCountChanged)
    Q_PROPERTY(QString selectedResolution READ selectedResolution NOTIFY selectedResolutionChanged)
    Q_PROPERTY(QString estimate READ estimate NOTIFY estimateChanged)
    // selectedIndex + 1 while there are images, else 0.
    Q_PROPERTY(int currentPosition READ currentPosition NOTIFY currentPositionChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY canShareChanged)
    // The status ribbon's line.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // The job the run works on (null outside a run); its progress as the screens show it (0
    // outside a run), and the whole seconds its engine step has taken so far. The timer's creep
    // reaches runProgress only every other second, with runSeconds, so that the busy
    // indicators and the running tile's bar change together and seldom: with software
    // rendering every change redraws the whole window. The other steps show at once.
    Q_PROPERTY(UpscaleJob *runJob READ runJob NOTIFY runJobChanged)
    Q_PROPERTY(double runProgress READ runProgress NOTIFY runProgressChanged)
    Q_PROPERTY(int runSeconds READ runSeconds NOTIFY runSecondsChanged)
    // During a run, once the engine's speed here is known: the whole queue's time left, "about
    // 2 h 35 min left for 300 images". Empty otherwise.
    Q_PROPERTY(QString remainingTime READ remainingTime NOTIFY remainingTimeChanged)
    // Dropped folders, and the question before a very large one is added.
    Q_PROPERTY(FolderDrop *folderDrop READ folderDrop CONSTANT)

    // The job the full compare viewer shows while it is open; null otherwise.
    Q_PROPERTY(UpscaleJob *compareJob READ compareJob NOTIFY compareJobChanged)

    Q_PROPERTY(bool attached READ isAttached WRITE setAttached NOTIFY attachedChanged)
    // The overlay that lists the keyboard shortcuts.
    Q_PROPERTY(bool helpShown READ helpShown WRITE setHelpShown NOTIFY helpShownChanged)

public:
    explicit UpscalerHomeScreenState(QObject *parent = nullptr);
    ~UpscalerHomeScreenState() override;

    JobListModel *jobs() const { return m_jobs; }
    int jobCount() const { return m_jobs->count(); }
    bool hasImages() const { return !m_jobs->isEmpty(); }
    int scale() const { return m_scale; }
    ModelType model() const { return m_model; }
    int modelIndex() const { return int(m_model); }
    static QVariantList modelChoices();
    bool isUpscaling() const { return m_run->isUpscaling(); }
    int selectedIndex() const { return m_selectedIndex; }
    double compareSplit() const { return m_compareSplit; }
    bool isDragging() const { return m_isDragging; }
    std::optional<QString> outputFolder() const { return m_outputFolder; }
    QString outputFolderText() const { return m_outputFolder.value_or(QString()); }
    bool hasOutputFolder() const { return m_outputFolder.has_value(); }
    QString outputFolderLabel() const;

    UpscaleJob *selectedJob() const { return m_derived.selectedJob; }
    QList<UpscaleJob *> completed() const;
    QList<QObject *> completedObjects() const { return m_derived.completed; }
    int completedCount() const { return int(m_derived.completed.size()); }
    QString selectedResolution() const { return m_derived.selectedResolution; }
    QString estimate() const { return m_derived.estimate; }
    int currentPosition() const { return m_derived.currentPosition; }
    bool canShare() const { return m_derived.canShare; }
    QString statusText() const { return m_derived.statusText; }
    UpscaleJob *runJob() const { return m_run->runJob(); }
    double runProgress() const { return m_run->runProgress(); }
    int runSeconds() const { return m_run->runSeconds(); }
    QString remainingTime() const { return m_derived.remainingTime; }
    FolderDrop *folderDrop() const { return m_folderDrop; }

    UpscaleJob *compareJob() const { return m_compareJob.data(); }

    bool isAttached() const { return m_attached; }
    void setAttached(bool attached);
    bool helpShown() const { return m_helpShown; }
    void setHelpShown(bool shown);

    // How fast the engine ran here, which the estimate uses once a job has measured it.
    EngineSpeeds *engineSpeeds() const { return m_speeds; }

    // The engine and the clock of the batch run; the real ones unless a test sets others.
    void setBridge(std::shared_ptr<UpscaleBridge> bridge);
    void setClock(std::shared_ptr<RunClock> clock);

    // The setters: each stores one value; none looks at isUpscaling (the screens disable the
    // controls that must not be used during a run). The model and the scale the user selects
    // are kept in the preferences, like the output folder, and come back at the next start
    // (see RememberedChoices).
    void selectModel(ModelType model);
    Q_INVOKABLE void selectModel(int model);
    Q_INVOKABLE void selectScale(int scale);
    // No range check: the queue strip only passes valid positions.
    Q_INVOKABLE void selectJob(int position);
    Q_INVOKABLE void setCompareSplit(double split);
    Q_INVOKABLE void setDragging(bool dragging);

    // Intake. Each call reads and decodes all its images first, then adds the ones it could take;
    // every file it could not take is named in one notice with why (and in the debug log).
    // Files refused before (by the drop's filter) are named in the same notice as the ones
    // refused here.
    QCoro::Task<> addImages(QList<FileReference> files, bool replaceExisting = false,
                            QList<Refusal> refused = {});
    // Keeps the image files; one replaces the queue, several are appended. A dropped folder
    // stands for the images in it and its subfolders, which are appended (see FolderDrop).
    QCoro::Task<> addDroppedFiles(QList<FileReference> files);
    QCoro::Task<> pickOne();
    QCoro::Task<> pickBatch();
    // Does nothing during a run or outside the queue. Removes the job's result file (the
    // temporary one; saved copies are the user's).
    Q_INVOKABLE void removeJob(int position);

    // The batch run: prepares the engine for the model, then upscales and saves every job in
    // turn but those whose result was saved with this model and scale from their source as it
    // is now (all of them when every job has one). One run at a time; a failing job is marked
    // and the run goes on.
    QCoro::Task<> upscale();
    // The "Stop" button and closing the window during a run: see BatchRun::stop.
    Q_INVOKABLE void stop();
    // True once the engine for the chosen model is installed; false (with a notice) when that failed.
    QCoro::Task<bool> confirmModelDownload();

    // Result actions.
    QCoro::Task<> shareSelected();
    // The folder the user picks is kept in the preferences for the next start.
    QCoro::Task<> chooseOutputFolder();
    // Selects the job and opens the compare viewer on it (compareJob); completes once the
    // screens report it closed with closeCompare().
    QCoro::Task<> openCompare(int position);
    Q_INVOKABLE void closeCompare();

    // The keyboard: a key that reached the screen unhandled by the control in focus. Ctrl+O
    // adds an image, Ctrl+Shift+O several, Ctrl+Return starts the run and Escape stops it,
    // Delete removes the selected job (not during a run), Left and Right move the selection,
    // Space or Return opens the compare viewer on it, F1 or "?" shows the shortcuts. Returns
    // whether the key did something of these.
    Q_INVOKABLE bool pressKey(int key, int modifiers);

    // What the screens call: each starts the operation above; QML may .then() on the result.
    Q_INVOKABLE QCoro::QmlTask startPickOne();
    Q_INVOKABLE QCoro::QmlTask startPickBatch();
    // The drop target's file URLs; anything that is not a local file is left out.
    Q_INVOKABLE QCoro::QmlTask startAddDroppedFiles(const QList<QUrl> &urls);
    Q_INVOKABLE QCoro::QmlTask startUpscale();
    Q_INVOKABLE QCoro::QmlTask startShareSelected();
    Q_INVOKABLE QCoro::QmlTask startChooseOutputFolder();
    Q_INVOKABLE QCoro::QmlTask startOpenCompare(int position);

    void classBegin() override {}
    void componentComplete() override { setAttached(true); }

Q_SIGNALS:
    void jobCountChanged();
    void hasImagesChanged();
    void scaleChanged();
    void modelChanged();
    void isUpscalingChanged();
    void selectedIndexChanged();
    void compareSplitChanged();
    void isDraggingChanged();
    void outputFolderChanged();
    void selectedJobChanged();
    void completedChanged();
    void completedCountChanged();
    void selectedResolutionChanged();
    void estimateChanged();
    void currentPositionChanged();
    void canShareChanged();
    void statusTextChanged();
    void runJobChanged();
    void runProgressChanged();
    void runSecondsChanged();
    void remainingTimeChanged();
    void compareJobChanged();
    void attachedChanged();
    // The compare viewer was closed (or replaced by another).
    void compareClosed();
    void helpShownChanged();
    // Something happened that a screen reader should say: a job finished or failed, the run
    // ended.
    void announced(const QString &text);

private:
    struct Derived {
        int jobCount = 0;
        UpscaleJob *selectedJob = nullptr;
        QList<QObject *> completed;
        QString selectedResolution;
        QString estimate;
        int currentPosition = 0;
        bool canShare = false;
        QString statusText;
        QString remainingTime;
    };

    // Sets the choice without remembering it; true when it changed.
    bool applyModel(ModelType model);
    bool applyScale(int scale);
    // The choices of the last run of the app, read once the screen is attached.
    QCoro::Task<> restoreChoices();
    // A queued source changed on disk: its size is read again, and a source that went or can
    // no longer be read fails its job at once, unless the run is working on it (the run's end
    // says how it went) or it has its result (the copy is saved). Changes that come while it
    // is read are read together, once it has been.
    QCoro::Task<> recheckSource(QPointer<UpscaleJob> job);
    Derived computeDerived() const;
    // Recomputes every derived value and announces those that changed.
    void refreshDerived();
    void setOutputFolder(std::optional<QString> folder);
    // Sets the stored index without announcing it; returns whether it changed. For queue changes,
    // whose own refresh then sees the new selection.
    bool storeSelectedIndex(int position);
    static bool isLive(const QPointer<UpscalerHomeScreenState> &state) { return state && state->m_attached; }

    JobListModel *m_jobs;
    int m_scale = 4;
    ModelType m_model = ModelType::anime;
    int m_selectedIndex = 0;
    double m_compareSplit = 0.5;
    bool m_isDragging = false;
    std::optional<QString> m_outputFolder;
    bool m_attached = false;
    bool m_helpShown = false;
    // Which choices the user has made in this run of the app.
    struct {
        bool model = false;
        bool scale = false;
        bool outputFolder = false;
    } m_chosen;
    bool m_rewardsStarted = false;
    Derived m_derived;

    QSharedPointer<UpscaleJob> m_compareJob;
    // The jobs whose changed source is being read again (see recheckSource).
    QList<QPointer<UpscaleJob>> m_rechecking;
    EngineSpeeds *m_speeds;
    FolderDrop *m_folderDrop;
    // Last, so it goes first: a run never outlives the choices it reads.
    std::unique_ptr<BatchRun> m_run;
};
