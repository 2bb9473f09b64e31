// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The one HTML page that the ad web view loads from the loopback server. It pulls in the ad
// network's script and reports once per load whether an ad frame showed up, as "ad-visible" or
// "ad-empty", through window.chrome.webview.postMessage when the host offers that channel.
struct AdPageSettings {
    QString placementKey; // the network's id of the 320 x 50 placement: 32 lowercase hex digits
    QString scriptHost;   // host name of the network's script, reached over https
    int checkIntervalMs = 400;
    int deadlineMs = 12000;
};

QByteArray adPageHtml(const AdPageSettings &settings);

// The settings this build was made with; key and host are empty in a build without an ad network.
AdPageSettings shippedAdPageSettings();

// A placement key of 32 lowercase hex digits and a plain host name. Both go into the page
// unescaped, so anything else counts as no ad network rather than as markup.
bool adSettingsValid(const AdPageSettings &settings);

// True when the build carries both ad settings, valid; otherwise no web view is made and no server runs.
bool adNetworkConfigured();
