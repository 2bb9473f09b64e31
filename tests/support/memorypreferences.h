// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/errors.h"
#include "platform/preferencesstore.h"

#include <QHash>
#include <QMutex>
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

// Installs a store in memory of its own for the lifetime of the object, so that what a test
// chooses is never read back by another test; takes it out again.
class ScopedMemoryPreferences {
public:
    ScopedMemoryPreferences() : m_store(std::make_shared<MemoryPreferences>()) {
        PreferencesStore::setInstance(m_store);
    }
    ~ScopedMemoryPreferences() { PreferencesStore::setInstance(nullptr); }
    ScopedMemoryPreferences(const ScopedMemoryPreferences &) = delete;
    ScopedMemoryPreferences &operator=(const ScopedMemoryPreferences &) = delete;
    MemoryPreferences &operator*() { return *m_store; }
    MemoryPreferences *operator->() { return m_store.get(); }

private:
    std::shared_ptr<MemoryPreferences> m_store;
};
