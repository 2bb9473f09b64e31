// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtWebChannel
import QtWebEngine
import Corvane

// The ad page's web view. The page reaches the app only through one bridge object, local files
// stay out of reach, and the ad's clicked links open in the system browser, not in the banner.
// Addresses of other schemes (steam:, ms-msdt: and the like) are never handed to the system.
WebEngineView {
    id: view

    readonly property AdMessageBridge bridge: messageBridge
    // The ad server's page address, set by the controller before it loads it: the view stays on
    // that server.
    property url pageAddress

    anchors.fill: parent
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes
    webChannel: channel

    AdMessageBridge {
        id: messageBridge
        WebChannel.id: AdWebViewSupport.bridgeName
    }

    WebChannel {
        id: channel
        registeredObjects: [messageBridge]
    }

    onNewWindowRequested: request => AdWebViewSupport.openInBrowser(request.requestedUrl, request.userInitiated)

    // The view keeps the loopback page. Qt does not tell a clicked link from a script's redirect
    // here, so a link that would replace the page is dropped rather than opened; ad links that
    // open a new window on a click go to the system browser above.
    onNavigationRequested: request => {
        if (!AdWebViewSupport.staysInView(request.url, request.isMainFrame, view.pageAddress))
            request.reject();
    }

    Component.onCompleted: {
        userScripts.collection = [{
                name: "qwebchannel",
                sourceUrl: "qrc:/qtwebchannel/qwebchannel.js",
                injectionPoint: WebEngineScript.DocumentCreation,
                worldId: WebEngineScript.MainWorld
            }, {
                name: "corvane-ad-bridge",
                sourceCode: AdWebViewSupport.bridgeScript,
                injectionPoint: WebEngineScript.DocumentCreation,
                worldId: WebEngineScript.MainWorld
            }];
    }
}
