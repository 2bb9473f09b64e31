// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/quickadwebviewcontroller.h"

#include "ads/admessagebridge.h"
#include "platform/errors.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

// Makes a QML web view inside the slot's item and feeds it addresses. initialise compiles the
// source, creates the object and forwards its bridge's messages as messageReceived; until that has
// succeeded, loadUrl returns without effect. dispose is final: afterwards initialise throws and
// loads do nothing. The view and its parent are held in guarded pointers, so either may be
// destroyed elsewhere first and then reads as null.
QuickAdWebViewController::QuickAdWebViewController(QUrl viewSource, QQuickItem *viewParent)
    : m_viewSource(std::move(viewSource)), m_viewParent(viewParent) {}

QuickAdWebViewController::~QuickAdWebViewController() {
    dispose();
}

QCoro::Task<> QuickAdWebViewController::initialise() {
    QQmlEngine *engine = m_viewParent ? qmlEngine(m_viewParent) : nullptr;
    if (!engine || m_disposed) {
        throw PlatformError(QStringLiteral("The ad web view has no place on screen."));
    }
    QQmlComponent component(engine, m_viewSource, QQmlComponent::PreferSynchronous);
    // Checked at once, so a source that is still loading fails here just like one with errors.
    if (!component.isReady()) {
        throw PlatformError(component.errorString());
    }
    // Creation is split in two so that the item already has its parents when its bindings run.
    QObject *object = component.beginCreate(qmlContext(m_viewParent));
    auto *view = qobject_cast<QQuickItem *>(object);
    if (view) {
        view->setParent(m_viewParent);
        view->setParentItem(m_viewParent);
    }
    component.completeCreate();
    // Its bindings, the bridge among them, are only set once creation has completed.
    auto *bridge =
        object ? qobject_cast<AdMessageBridge *>(object->property("bridge").value<QObject *>()) : nullptr;
    if (!view || !bridge) {
        // Covers a failed creation, where object is null and delete does nothing, as well as an
        // object of the wrong type or without a bridge.
        delete object;
        throw PlatformError(QStringLiteral("The ad web view could not be made: ") + component.errorString());
    }
    m_view = view;
    connect(bridge, &AdMessageBridge::messagePosted, this, &AdWebViewController::messageReceived);
    co_return;
}

QCoro::Task<> QuickAdWebViewController::loadUrl(QUrl url) {
    if (m_disposed || !m_view) {
        co_return;
    }
    if (!url.isValid() || url.scheme() != QLatin1String("http")) {
        throw PlatformError(QStringLiteral("The ad web view refused the address."));
    }
    // First the address the view keeps to, so that it lets this load through.
    if (!m_view->setProperty("pageAddress", url)) {
        throw PlatformError(QStringLiteral("The ad web view cannot keep to its page."));
    }
    m_view->setProperty("url", url);
}

void QuickAdWebViewController::dispose() {
    m_disposed = true;
    if (m_view) {
        m_view->setParentItem(nullptr);
        m_view->deleteLater();
        m_view = nullptr;
    }
}
