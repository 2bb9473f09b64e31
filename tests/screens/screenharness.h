// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakewindowmanager.h"

#include "screens/screensetup.h"
#include "support/memorypreferences.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QColor>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

#include <memory>

// The app's screens in a window of their own, without a display, over a fake window manager.
// One per test case: each test reloads the screens in the same window instead of making a new one.
class ScreenHarness {
public:
    // For a test's initMain(): Qt Quick draws in software, with no display and no GPU.
    static void beforeApplication() { qputenv("QT_QUICK_BACKEND", "software"); }

    // The app's style, then the window.
    static std::unique_ptr<ScreenHarness> start() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return std::make_unique<ScreenHarness>();
    }

    ScreenHarness() {
        prepareScreenEngine(*view.engine(), &windowManager);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
    }
    ~ScreenHarness() { PreferencesStore::setInstance(nullptr); }

    // Loads the screens afresh (with a new workspace and empty preferences) at the given size;
    // root is one of the screens' QML files.
    bool load(const QString &root = QStringLiteral("UpscalerApp.qml"), QSize size = QSize(1400, 900)) {
        preferences = std::make_shared<MemoryPreferences>();
        return restart(root, size);
    }
    // Loads the screens again as the next start of the app would: the preferences stay.
    bool restart(const QString &root = QStringLiteral("UpscalerApp.qml"), QSize size = QSize(1400, 900)) {
        PreferencesStore::setInstance(preferences);
        view.setSource(QUrl());
        view.engine()->clearComponentCache();
        windowManager.calls.clear();
        windowManager.resizes.clear();
        windowManager.maximizedNow = false;
        windowManager.announces = true;
        workspace = nullptr;
        view.resize(size);
        view.setSource(screenUrl(root));
        view.show();
        if (!view.rootObject()) {
            return false;
        }
        if (QQuickItem *home = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("homeScreen"))) {
            workspace = qvariant_cast<UpscalerHomeScreenState *>(home->property("workspace"));
        }
        return view.status() == QQuickView::Ready;
    }

    QString errors() const {
        QStringList texts;
        for (const QQmlError &error : view.errors()) {
            texts << error.toString();
        }
        return texts.join('\n');
    }

    void resize(int width, int height = 900) {
        view.resize(width, height);
        QCoreApplication::processEvents();
    }

    // The visible item with this name, wherever it sits (loaders, lists and popups included).
    QQuickItem *find(const QString &name) const {
        for (QQuickItem *item : allItems(view.contentItem())) {
            if (item->objectName() == name && item->isVisible()) {
                return item;
            }
        }
        return nullptr;
    }
    QList<QQuickItem *> findAll(const QString &name) const {
        QList<QQuickItem *> found;
        for (QQuickItem *item : allItems(view.contentItem())) {
            if (item->objectName() == name && item->isVisible()) {
                found << item;
            }
        }
        return found;
    }

    QPoint centreOf(QQuickItem *item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    QPoint pointIn(QQuickItem *item, double fx, double fy) const {
        return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    }
    void click(QQuickItem *item) { QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(item)); }

    // Where the screens keep the user's choices; what one test chooses never reaches another.
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    QQuickView view;
    FakeWindowManager windowManager;
    UpscalerHomeScreenState *workspace = nullptr;

private:
    static QList<QQuickItem *> allItems(QQuickItem *from) {
        QList<QQuickItem *> items;
        for (QQuickItem *child : from->childItems()) {
            items << child << allItems(child);
        }
        return items;
    }
};

// What an item reads: a label's text, or a chip's label.
inline QString textOf(QQuickItem *item) {
    if (!item) {
        return QStringLiteral("<missing>");
    }
    const QVariant text = item->property("text");
    return text.isValid() ? text.toString() : item->property("label").toString();
}

// The queue strip's tile for a job, once the strip has built it.
inline QQuickItem *tileAt(QQuickItem *strip, int index) {
    QQuickItem *tile = nullptr;
    QMetaObject::invokeMethod(strip, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, index));
    return tile;
}

inline QSharedPointer<UpscaleJob> makeJob(const QString &source, int width = 160, int height = 120) {
    return UpscaleJob::create(FileReference::fromPath(source), width, height);
}
