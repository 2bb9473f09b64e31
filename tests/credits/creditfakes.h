// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/standarddirectories.h"
#include "support/memorypreferences.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// The app's folder inside a temporary folder; it can be made to point at a folder that is gone.
class TemporaryDirectories : public StandardDirectories {
public:
    explicit TemporaryDirectories(const QString &root) : m_support(root + QStringLiteral("/support")) {
        QDir().mkpath(m_support);
    }
    QString applicationSupport() override { return QDir::toNativeSeparators(m_support); }
    QString temporary() override { return QDir::tempPath(); }
    std::optional<QString> downloads() override { return std::nullopt; }
    void setSupport(const QString &folder) { m_support = folder; }

private:
    QString m_support;
};

// Installs both fakes for the lifetime of the object, and takes them out again.
class ScopedCreditServices {
public:
    ScopedCreditServices()
        : m_preferences(std::make_shared<MemoryPreferences>()),
          m_directories(std::make_shared<TemporaryDirectories>(m_root.path())) {
        PreferencesStore::setInstance(m_preferences);
        StandardDirectories::setInstance(m_directories);
    }
    ~ScopedCreditServices() {
        PreferencesStore::setInstance(nullptr);
        StandardDirectories::setInstance(nullptr);
    }
    MemoryPreferences &preferences() { return *m_preferences; }
    TemporaryDirectories &directories() { return *m_directories; }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    std::shared_ptr<MemoryPreferences> m_preferences;
    std::shared_ptr<TemporaryDirectories> m_directories;
};
