// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <optional>

// The user's key-value preferences, kept between runs. Behind an interface so tests never read
// or write the user's real settings. Both operations block on the file system: call them off
// the UI thread.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The text last written under the key, or none. Throws a PlatformError when the entry holds
    // something that is not text, or the store cannot be read.
    virtual std::optional<QString> readText(const QString &key) = 0;
    // Stores the text under the key and writes it out before returning; throws when it cannot.
    virtual void writeText(const QString &key, const QString &text) = 0;

    // The store in use; the system's own unless a test installed another. Shared, so work in
    // the background can keep it while a test swaps the service.
    static std::shared_ptr<PreferencesStore> instance();
    static void setInstance(std::shared_ptr<PreferencesStore> store);
};

// The store as QSettings keeps it for this app (its organisation and application name), or in
// one INI file of the caller's choice.
class SettingsPreferences : public PreferencesStore {
public:
    SettingsPreferences() = default;
    explicit SettingsPreferences(const QString &iniFile) : m_iniFile(iniFile) {}
    std::optional<QString> readText(const QString &key) override;
    void writeText(const QString &key, const QString &text) override;

private:
    QString m_iniFile;
};
