// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adpage.h"

#include <QRegularExpression>

#ifndef CORVANE_AD_PLACEMENT_KEY
#define CORVANE_AD_PLACEMENT_KEY ""
#endif
#ifndef CORVANE_AD_SCRIPT_HOST
#define CORVANE_AD_SCRIPT_HOST ""
#endif

namespace {

// The reporter waits for the network's script (a plain blocking script above it), then looks
// for the first iframe every check interval; an iframe of 1 px or less is a tracking pixel, not
// an ad. The repeating check is never cleared: once reported, a check does nothing.
const char *const reporterScript = R"(
(function () {
  var finished = false;
  function report(value) {
    if (finished) return;
    finished = true;
    if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(value);
  }
  function check() {
    var frame = document.querySelector('iframe');
    if (!frame) return;
    var box = frame.getBoundingClientRect();
    if (box.width > 1 && box.height > 1) report('ad-visible');
  }
  setInterval(check, %1);
  setTimeout(function () { check(); report('ad-empty'); }, %2);
})();
)";

} // namespace

QByteArray adPageHtml(const AdPageSettings &settings) {
    const QString page =
        QStringLiteral("<!doctype html>\n"
                       "<html>\n"
                       "<head>\n"
                       "<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=320, initial-scale=1\">\n"
                       "<style>html, body { width: 320px; height: 50px; margin: 0; padding: 0; "
                       "overflow: hidden; background: transparent; }</style>\n"
                       "</head>\n"
                       "<body>\n"
                       "<script>atOptions = { 'key': '%1', 'format': 'iframe', 'height': 50, "
                       "'width': 320, 'params': {} };</script>\n"
                       "<script src=\"https://%2/%1/invoke.js\"></script>\n"
                       "<script>%3</script>\n"
                       "</body>\n"
                       "</html>\n")
            .arg(settings.placementKey, settings.scriptHost,
                 QString::fromLatin1(reporterScript).arg(settings.checkIntervalMs).arg(settings.deadlineMs));
    return page.toUtf8();
}

AdPageSettings shippedAdPageSettings() {
    return {QStringLiteral(CORVANE_AD_PLACEMENT_KEY), QStringLiteral(CORVANE_AD_SCRIPT_HOST)};
}

bool adSettingsValid(const AdPageSettings &settings) {
    // Anchored at both ends of the whole text: "$" alone would also match before a final newline.
    static const QRegularExpression key(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    static const QRegularExpression host(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?")));
    return key.match(settings.placementKey).hasMatch() && host.match(settings.scriptHost).hasMatch();
}

bool adNetworkConfigured() {
    return adSettingsValid(shippedAdPageSettings());
}
