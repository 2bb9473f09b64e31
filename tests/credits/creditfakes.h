// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/errors.h"
#include "platform/preferencesstore.h"
#include "platform/standarddirectories.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// Preferences in memory. An entry may hold any value, as a store written by another program
// could; writes can be made to fail.
class MemoryPreferences : public PreferencesStore {
public:
    std::optional<QString> readText(const QString &key) override {
        const QMutexLocker lock(&m_mutex);
        if (!m_entries.contains(key)) {
            return std::nullopt;
        }
        const QVariant value = m_entries.value(key);
        if (value.typeId() != QMetaType::QString) {
            throw PlatformError(
                QStringLiteral("The preference \"%1\" holds a value that is not text").arg(key));
        }
        return value.toString();
    }
    void writeText(const QString &key, const QString &text) override {
        const QMutexLocker lock(&m_mutex);
        if (m_failWrites) {
            throw PlatformError(QStringLiteral("Preferences are read-only"));
        }
        m_entries.insert(key, text);
    }
    void set(const QString &key, const QVariant &value) {
        const QMutexLocker lock(&m_mutex);
        m_entries.insert(key, value);
    }
    QVariant value(const QString &key) const {
        const QMutexLocker lock(&m_mutex);
        return m_entries.value(key);
    }
    void setFailWrites(bool fail) { m_failWrites = fail; }

private:
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_entries;
    bool m_failWrites = false;
};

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
