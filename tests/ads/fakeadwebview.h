// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ads/adwebviewcontroller.h"
#include "platform/errors.h"

#include <QCoroSignal>

#include <QList>

// A web view that records what the slot asks of it. initialise() and loadUrl() can be held
// until release() and made to fail.
class FakeAdWebView : public AdWebViewController {
    Q_OBJECT

public:
    bool failInitialise = false;
    bool failLoad = false;
    bool holdInitialise = false;
    bool holdLoad = false;
    bool initialised = false;
    int disposeCount = 0;
    QList<QUrl> loads;

    QCoro::Task<> initialise() override {
        if (holdInitialise) {
            co_await qCoro(this, &FakeAdWebView::released);
        }
        if (failInitialise) {
            throw PlatformError(QStringLiteral("no web view runtime"));
        }
        initialised = true;
    }

    QCoro::Task<> loadUrl(QUrl url) override {
        if (disposeCount > 0) {
            co_return;
        }
        loads.append(url);
        if (holdLoad) {
            co_await qCoro(this, &FakeAdWebView::released);
        }
        if (failLoad) {
            throw PlatformError(QStringLiteral("load refused"));
        }
    }

    void dispose() override { ++disposeCount; }

    void post(const QString &message) { emit messageReceived(message); }
    void release() { emit released(); }

signals:
    void released();
};
