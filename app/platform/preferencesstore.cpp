// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/preferencesstore.h"

#include "platform/errors.h"
#include "platform/serviceslot.h"

#include <QSettings>

namespace {

// A fresh QSettings per call: an instance must not be shared between threads, and each call
// may run on another thread of the pool.
std::unique_ptr<QSettings> openSettings(const QString &iniFile) {
    auto settings = iniFile.isEmpty() ? std::make_unique<QSettings>()
                                      : std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError) {
        throw PlatformError(
            QStringLiteral("Cannot read the preferences, path = '%1'").arg(settings->fileName()));
    }
    return settings;
}

} // namespace

std::shared_ptr<PreferencesStore> PreferencesStore::instance() {
    auto &store = serviceSlot<PreferencesStore>();
    if (!store) {
        store = std::make_shared<SettingsPreferences>();
    }
    return store;
}

void PreferencesStore::setInstance(std::shared_ptr<PreferencesStore> store) {
    serviceSlot<PreferencesStore>() = std::move(store);
}

std::optional<QString> SettingsPreferences::readText(const QString &key) {
    const auto settings = openSettings(m_iniFile);
    const QVariant value = settings->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // The INI form reads a comma-separated value back as a list and keeps typed values in
    // @Variant form: only a plain string is a text entry.
    if (value.typeId() != QMetaType::QString) {
        throw PlatformError(QStringLiteral("The preference \"%1\" holds a value that is not text").arg(key));
    }
    return value.toString();
}

void SettingsPreferences::writeText(const QString &key, const QString &text) {
    const auto settings = openSettings(m_iniFile);
    settings->setValue(key, text);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        throw PlatformError(
            QStringLiteral("Cannot write the preferences, path = '%1'").arg(settings->fileName()));
    }
}
