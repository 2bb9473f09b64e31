// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the ad web view needs beyond the view itself: the script that gives the page
// window.chrome.webview.postMessage, and where the ad's links may go.
class AdWebViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)
    Q_PROPERTY(QString bridgeName READ bridgeName CONSTANT)

public:
    using QObject::QObject;

    // Runs at document creation in the page's own world, after qwebchannel.js: defines
    // window.chrome.webview.postMessage, which hands strings to the bridge object.
    static QString bridgeScript();
    static QString bridgeName();

    // The view itself only ever shows pages of the ad server whose page address it was given
    // (http, 127.0.0.1, that port); no other local service gets into the banner with the bridge.
    // Frames inside it may hold web pages and the documents a page makes itself (about:blank,
    // about:srcdoc, data:, blob:), never an address that another program would open. Navigations
    // that are refused here are dropped.
    Q_INVOKABLE static bool staysInView(const QUrl &url, bool mainFrame, const QUrl &pageAddress);
    // Only a new window for a web address that the user clicked goes to the system browser;
    // pop-ups that the page opens on its own go nowhere.
    Q_INVOKABLE static bool opensInBrowser(const QUrl &url, bool userInitiated);
    // Hands the address to the system browser when opensInBrowser allows it.
    Q_INVOKABLE static void openInBrowser(const QUrl &url, bool userInitiated);
};
