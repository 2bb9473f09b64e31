// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <optional>

// The folders the app writes to. Behind an interface so tests can point the app at temporary
// folders and simulate a system that has no downloads folder.
class StandardDirectories {
public:
    virtual ~StandardDirectories() = default;
    // Private, writable, lasting folder of this app (created when missing).
    virtual QString applicationSupport() = 0;
    virtual QString temporary() = 0;
    // None when the system knows no downloads folder.
    virtual std::optional<QString> downloads() = 0;

    // The service in use; the system's own unless a test installed another.
    static StandardDirectories &instance();
    static void setInstance(std::shared_ptr<StandardDirectories> directories);
};

class SystemDirectories : public StandardDirectories {
public:
    QString applicationSupport() override;
    QString temporary() override;
    std::optional<QString> downloads() override;
};
