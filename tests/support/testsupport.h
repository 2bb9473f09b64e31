// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/standarddirectories.h"

#include "support/files.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Standard folders inside one temporary folder, so tests never touch the user's own.
class FakeDirectories : public StandardDirectories {
public:
    // The support and temporary folders are created at once. The downloads folder is only named,
    // so a test that needs it on disk has to make it.
    explicit FakeDirectories(const QString &root)
        : m_support(root + "/support"), m_temporary(root + "/tmp"), m_downloads(root + "/downloads") {
        QDir().mkpath(m_support);
        QDir().mkpath(m_temporary);
    }
    QString applicationSupport() override { return QDir::toNativeSeparators(m_support); }
    QString temporary() override { return QDir::toNativeSeparators(m_temporary); }
    std::optional<QString> downloads() override {
        // Without a value it stands for a system that reports no downloads folder;
        // setHasDownloads(false) switches to that.
        return m_hasDownloads ? std::optional<QString>(QDir::toNativeSeparators(m_downloads)) : std::nullopt;
    }
    void setHasDownloads(bool has) { m_hasDownloads = has; }

private:
    QString m_support;
    QString m_temporary;
    QString m_downloads;
    bool m_hasDownloads = true;
};

// Installs FakeDirectories for the lifetime of the object.
class ScopedFakeDirectories {
public:
    ScopedFakeDirectories() : m_fake(std::make_shared<FakeDirectories>(m_root.path())) {
        StandardDirectories::setInstance(m_fake);
    }
    // The fake is withdrawn before the members are destroyed, so it is no longer installed when
    // its folder is deleted.
    ~ScopedFakeDirectories() { StandardDirectories::setInstance(nullptr); }
    FakeDirectories &operator*() { return *m_fake; }
    FakeDirectories *operator->() { return m_fake.get(); }
    QString root() const { return m_root.path(); }

private:
    // Must stay declared before m_fake: members are initialised in this order, and the fake is
    // built from this folder's path.
    QTemporaryDir m_root;
    std::shared_ptr<FakeDirectories> m_fake;
};
