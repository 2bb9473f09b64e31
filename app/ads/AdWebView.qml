import QtQuick
import QtWebChannel
import QtWebEngine
import Corvane

// The ad page's web view. The page reaches the app only through one bridge object, local files
// stay out of reach, and the ad's links open in the system browser instead of in the banner.
WebEngineView {
    id: view

    readonly property AdMessageBridge bridge: messageBridge

    anchors.fill: parent
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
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

    onNavigationRequested: request => {
        if (!AdWebViewSupport.staysInView(request.url, request.isMainFrame)) {
            request.reject();
            AdWebViewSupport.openInBrowser(request.url,
                request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation);
        }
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
