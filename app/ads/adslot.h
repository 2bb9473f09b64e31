// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ads/adwebviewcontroller.h"

#include <QObject>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>

// The banner slot's logic. Each slot owns one web view that loads the ad page and shows as a
// 320 x 50 banner only while the page reports an ad; it reloads the page every 300 s. While no
// ad is reported, and after any failure, the slot takes no space; failures are never shown.
class AdSlot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(bool adVisible READ adVisible NOTIFY adVisibleChanged)
    Q_PROPERTY(bool hasController READ hasController NOTIFY hasControllerChanged)
    Q_PROPERTY(int requestedWidth READ requestedWidth NOTIFY showingChanged)
    Q_PROPERTY(int requestedHeight READ requestedHeight NOTIFY showingChanged)
    Q_PROPERTY(int cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(int bannerWidth MEMBER bannerWidth CONSTANT)
    Q_PROPERTY(int bannerHeight MEMBER bannerHeight CONSTANT)
    // Where the web view goes and what makes it (the screens' half of the slot).
    Q_PROPERTY(QUrl viewSource MEMBER m_viewSource)
    Q_PROPERTY(QQuickItem *viewParent MEMBER m_viewParent)

public:
    using ControllerFactory = std::function<std::shared_ptr<AdWebViewController>()>;
    using AddressSource = std::function<QCoro::Task<QUrl>()>;

    static constexpr int bannerWidth = 320;
    static constexpr int bannerHeight = 50;
    static constexpr int refreshIntervalMs = 300 * 1000;

    explicit AdSlot(QObject *parent = nullptr);
    ~AdSlot() override;

    bool showing() const { return m_adVisible && m_controller; }
    bool adVisible() const { return m_adVisible; }
    bool hasController() const { return m_controller != nullptr; }
    int requestedWidth() const { return showing() ? bannerWidth : 0; }
    int requestedHeight() const { return showing() ? bannerHeight : 0; }
    int cornerRadius() const { return 8; }

    // Tests replace the web view, the page address and the reload period. Without a factory
    // (a build without ad settings) the slot never makes a web view.
    void setControllerFactory(ControllerFactory factory) { m_controllerFactory = std::move(factory); }
    void setAddressSource(AddressSource source) { m_addressSource = std::move(source); }
    void setRefreshInterval(int ms) { m_refreshTimer.setInterval(ms); }
    bool refreshTimerActive() const { return m_refreshTimer.isActive(); }

    // The slot has been put on screen: starts the set-up once, without waiting for it.
    Q_INVOKABLE void attach();
    // The slot leaves the screen for good: no timer, no subscription, the web view disposed.
    Q_INVOKABLE void remove();

signals:
    void showingChanged();
    void adVisibleChanged();
    void hasControllerChanged();

private:
    QCoro::Task<> initDesktopAd();
    QCoro::Task<> loadDesktopAd();
    void handleMessage(const QString &message);
    void setAdVisible(bool visible);
    void setController(std::shared_ptr<AdWebViewController> controller);

    ControllerFactory m_controllerFactory;
    AddressSource m_addressSource;
    std::shared_ptr<AdWebViewController> m_controller;
    QMetaObject::Connection m_messageSubscription;
    QTimer m_refreshTimer;
    bool m_adVisible = false;
    bool m_attached = false;
    bool m_removed = false;
    QUrl m_viewSource;
    QQuickItem *m_viewParent = nullptr;
};
