// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ads/adwebviewcontroller.h"

#include <QPointer>
#include <QQuickItem>

class AdMessageBridge;

// The web view of an ad slot: a Qt WebEngine view made from a QML file (AdWebView.qml) inside
// the slot's item. The file is only compiled when the view is made, so a system without Qt
// WebEngine fails here, in initialise(), and not while the screens load.
class QuickAdWebViewController : public AdWebViewController {
    Q_OBJECT

public:
    QuickAdWebViewController(QUrl viewSource, QQuickItem *viewParent);
    ~QuickAdWebViewController() override;

    QCoro::Task<> initialise() override;
    QCoro::Task<> loadUrl(QUrl url) override;
    void dispose() override;

    QQuickItem *view() const { return m_view; }

private:
    QUrl m_viewSource;
    QPointer<QQuickItem> m_viewParent;
    QPointer<QQuickItem> m_view;
    bool m_disposed = false;
};
