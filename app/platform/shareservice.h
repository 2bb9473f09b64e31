// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

// Hands files to the system's share function. Completes when the share is done or dismissed;
// fails with a PlatformError when nothing could be offered.
class ShareService {
public:
    virtual ~ShareService() = default;

    virtual QCoro::Task<> shareFiles(QStringList paths, QString text) = 0;

    // The registered service; null until start-up registered one (or when that failed).
    static std::shared_ptr<ShareService> instance();
    static void setInstance(std::shared_ptr<ShareService> service);
};
