// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adslot.h"

#include "ads/desktopadhost.h"
#include "ads/quickadwebviewcontroller.h"

#include <QPointer>

namespace {

// Runs a banner slot from set-up to removal. attach starts initDesktopAd, which makes a controller
// through the factory, subscribes to its messages, loads the page and then starts the refresh
// timer; each timeout runs loadDesktopAd again. Page messages pass through handleMessage to
// m_adVisible, and the slot shows only while that flag and a controller are both set. m_removed is
// final: the coroutines check it, behind a guarded pointer, after suspending, since the slot may
// be gone by then.
const QString adVisibleMessage = QStringLiteral("ad-visible");
const QString adEmptyMessage = QStringLiteral("ad-empty");

} // namespace

AdSlot::AdSlot(QObject *parent) : QObject(parent) {
    if (DesktopAdHost::enabled()) {
        // The view source and parent are read when the factory runs, not here, because QML sets
        // those properties after construction.
        m_controllerFactory = [this] {
            return std::make_shared<QuickAdWebViewController>(m_viewSource, m_viewParent);
        };
    }
    m_addressSource = [] {
        return DesktopAdHost::process().pageUri();
    };
    m_refreshTimer.setInterval(refreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { loadDesktopAd(); });
}

AdSlot::~AdSlot() {
    remove();
}

void AdSlot::attach() {
    if (m_attached || m_removed) {
        return;
    }
    m_attached = true;
    if (m_controllerFactory) {
        initDesktopAd();
    }
}

void AdSlot::remove() {
    if (m_removed) {
        return;
    }
    m_removed = true;
    m_refreshTimer.stop();
    disconnect(m_messageSubscription);
    if (m_controller) {
        m_controller->dispose();
    }
}

QCoro::Task<> AdSlot::initDesktopAd() {
    QPointer<AdSlot> self = this;
    std::shared_ptr<AdWebViewController> controller;
    try {
        controller = m_controllerFactory();
        co_await controller->initialise();
        // The slot may have gone (even been destroyed) while the web view was being made.
        if (!self || m_removed) {
            // The controller is not in m_controller yet, so remove could not reach it and it has
            // to be disposed here.
            controller->dispose();
            co_return;
        }
        // Subscribed before the load, so the page's first report cannot be missed.
        m_messageSubscription =
            connect(controller.get(), &AdWebViewController::messageReceived, this, &AdSlot::handleMessage);
        setAdVisible(false);
        setController(controller);
        // loadDesktopAd catches its own failures, so a failed first load still starts the timer
        // and is retried at the next timeout.
        co_await loadDesktopAd();
        if (self && !m_removed) {
            m_refreshTimer.start();
        }
    } catch (...) {
        // Swallowed on purpose: a slot that cannot show an ad simply takes no space.
        if (controller) {
            controller->dispose();
        }
        if (self && !m_removed) {
            disconnect(m_messageSubscription);
            setAdVisible(false);
            setController(nullptr);
        }
    }
}

QCoro::Task<> AdSlot::loadDesktopAd() {
    QPointer<AdSlot> self = this;
    // The local copy keeps the controller alive across the awaits, even if the slot is destroyed
    // meanwhile.
    const std::shared_ptr<AdWebViewController> controller = m_controller;
    if (!controller) {
        co_return;
    }
    try {
        const AddressSource source = m_addressSource;
        QCoro::Task<QUrl> address = source();
        const QUrl url = co_await std::move(address);
        // If the slot was removed during the wait for the address, the controller is already
        // disposed and this load does nothing.
        co_await controller->loadUrl(url);
    } catch (...) {
        // The next reload tries again; until then the slot takes no space.
        if (self && !m_removed) {
            setAdVisible(false);
        }
    }
}

void AdSlot::handleMessage(const QString &message) {
    if (m_removed) {
        return;
    }
    if (message == adVisibleMessage) {
        setAdVisible(true);
    } else if (message == adEmptyMessage) {
        setAdVisible(false);
    }
}

void AdSlot::setAdVisible(bool visible) {
    if (m_adVisible == visible) {
        return;
    }
    // The flag can change while showing does not: without a controller, going from false to true
    // emits adVisibleChanged alone.
    const bool wasShowing = showing();
    m_adVisible = visible;
    emit adVisibleChanged();
    if (showing() != wasShowing) {
        emit showingChanged();
    }
}

void AdSlot::setController(std::shared_ptr<AdWebViewController> controller) {
    const bool wasShowing = showing();
    const bool had = m_controller != nullptr;
    m_controller = std::move(controller);
    if (had != (m_controller != nullptr)) {
        emit hasControllerChanged();
    }
    if (showing() != wasShowing) {
        emit showingChanged();
    }
}
