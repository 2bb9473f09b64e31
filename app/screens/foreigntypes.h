// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ads/admessagebridge.h"
#include "ads/adslot.h"
#include "ads/adwebviewsupport.h"
#include "platform/noticeservice.h"
#include "platform/windowmanager.h"
#include "workspace/displaytexts.h"
#include "workspace/folderdrop.h"
#include "workspace/joblistmodel.h"
#include "workspace/upscalejob.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QObject>
#include <QQmlEngine>

// The types of the other libraries the screens use from QML, declared here so the workspace and
// the platform layers need not know about QML modules.

// The home screen's state: each screen makes its own.
struct ForeignUpscalerHomeScreenState {
    Q_GADGET
    QML_FOREIGN(UpscalerHomeScreenState)
    QML_NAMED_ELEMENT(UpscalerHomeScreenState)
};

struct ForeignUpscaleJob {
    Q_GADGET
    QML_FOREIGN(UpscaleJob)
    QML_NAMED_ELEMENT(UpscaleJob)
    QML_UNCREATABLE("Jobs come from the workspace's intake.")
};

struct ForeignFolderDrop {
    Q_GADGET
    QML_FOREIGN(FolderDrop)
    QML_NAMED_ELEMENT(FolderDrop)
    QML_UNCREATABLE("Dropped folders belong to the workspace.")
};

struct ForeignJobListModel {
    Q_GADGET
    QML_FOREIGN(JobListModel)
    QML_NAMED_ELEMENT(JobListModel)
    QML_UNCREATABLE("The queue belongs to the workspace.")
};

// Every text the screens show that is put together from values.
struct ForeignDisplayTexts {
    Q_GADGET
    QML_FOREIGN(DisplayTexts)
    QML_NAMED_ELEMENT(DisplayTexts)
    QML_SINGLETON
public:
    static DisplayTexts *create(QQmlEngine *, QJSEngine *) { return new DisplayTexts; }
};

// The snack bar's texts: the notice service in use when the engine first asks.
struct ForeignNoticeService {
    Q_GADGET
    QML_FOREIGN(NoticeService)
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
public:
    static NoticeService *create(QQmlEngine *, QJSEngine *);
};

// The main window's manager, which the window buttons and grips act on: the one given to the
// engine with setScreenWindowManager() (screensetup.h) before the screens are loaded.
struct ForeignWindowManager {
    Q_GADGET
    QML_FOREIGN(WindowManager)
    QML_NAMED_ELEMENT(WindowManager)
    QML_SINGLETON
public:
    static WindowManager *create(QQmlEngine *engine, QJSEngine *);
};

// The ad slot: its logic, the one object its page can reach, and the web view's rules.
struct ForeignAdSlot {
    Q_GADGET
    QML_FOREIGN(AdSlot)
    QML_NAMED_ELEMENT(AdSlot)
};

struct ForeignAdMessageBridge {
    Q_GADGET
    QML_FOREIGN(AdMessageBridge)
    QML_NAMED_ELEMENT(AdMessageBridge)
};

struct ForeignAdWebViewSupport {
    Q_GADGET
    QML_FOREIGN(AdWebViewSupport)
    QML_NAMED_ELEMENT(AdWebViewSupport)
    QML_SINGLETON
};
