// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adwebviewsupport.h"

#include "ads/admessagebridge.h"

#include <QDesktopServices>

namespace {

// Messages posted before the channel has connected are kept and sent once it has.
const char *const bridgeScriptSource = R"(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') return;
  var bridge = null;
  var pending = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects['%1'];
    pending.forEach(function (text) { bridge.postMessage(text); });
    pending = [];
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) {
      var text = String(message);
      if (bridge) bridge.postMessage(text); else pending.push(text);
    }
  };
})();
)";

} // namespace

// The script's single %1 becomes the name that the page looks up among the channel's objects, so
// it has to match the name the bridge is registered under.
QString AdWebViewSupport::bridgeScript() {
    return QString::fromLatin1(bridgeScriptSource).arg(bridgeName());
}

QString AdWebViewSupport::bridgeName() {
    return AdMessageBridge::channelName();
}

bool AdWebViewSupport::staysInView(const QUrl &url, bool mainFrame, const QUrl &pageAddress) {
    if (!url.isValid()) {
        return false;
    }
    // QUrl keeps schemes in lower case, so the plain comparisons below also cover an address
    // written with HTTPS.
    const QString scheme = url.scheme();
    if (!mainFrame) {
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            return !url.host().isEmpty();
        }
        if (scheme == QLatin1String("about")) {
            return url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc");
        }
        return scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    }
    // The host is compared as text: "localhost" is refused although it usually means the same
    // machine.
    const auto onAdServer = [](const QUrl &address) {
        return address.scheme() == QLatin1String("http") && address.host() == QLatin1String("127.0.0.1");
    };
    // A missing port counts as 80, so an address without one matches the same address with port
    // 80, while 8080 and 8081 differ. Path and query are not compared, so a new refresh value
    // still passes. With an empty pageAddress every main-frame address is refused.
    return onAdServer(url) && onAdServer(pageAddress) && url.port(80) == pageAddress.port(80);
}

bool AdWebViewSupport::opensInBrowser(const QUrl &url, bool userInitiated) {
    const QString scheme = url.scheme();
    return userInitiated && url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// Applies the check itself, so a caller need not ask opensInBrowser first; a refused address is
// dropped without any notice.
void AdWebViewSupport::openInBrowser(const QUrl &url, bool userInitiated) {
    if (opensInBrowser(url, userInitiated)) {
        QDesktopServices::openUrl(url);
    }
}
