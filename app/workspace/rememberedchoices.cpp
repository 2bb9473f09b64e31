// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/rememberedchoices.h"

#include "platform/background.h"
#include "platform/preferencesstore.h"

#include <QFileInfo>

namespace {

std::optional<QString> readOrNothing(PreferencesStore &store, const QString &key) {
    try {
        return store.readText(key);
    } catch (...) {
        return std::nullopt;
    }
}

void writeInBackground(const QString &key, const QString &text) {
    const std::shared_ptr<PreferencesStore> store = PreferencesStore::instance();
    auto write = [store, key, text] {
        store->writeText(key, text);
    }; // not inside co_await: g++ 12 frees it twice
    auto writeOut = [](decltype(write) work) -> QCoro::Task<> {
        try {
            co_await runInBackground(std::move(work));
        } catch (...) {
            // The choice is still in use; only the next start does not see it.
        }
    };
    writeOut(std::move(write));
}

} // namespace

QCoro::Task<RememberedChoices::Choices> RememberedChoices::load() {
    const std::shared_ptr<PreferencesStore> store = PreferencesStore::instance();
    auto read = [store] {
        Choices choices;
        if (const std::optional<QString> folder = readOrNothing(*store, outputFolderKey); folder && !folder->isEmpty()) {
            if (QFileInfo(*folder).isDir()) {
                choices.outputFolder = folder;
            } else {
                choices.missingFolder = folder;
            }
        }
        if (const std::optional<QString> model = readOrNothing(*store, modelKey)) {
            for (ModelType known : allModelTypes) {
                if (*model == modelValueName(known)) {
                    choices.model = known;
                }
            }
        }
        if (const std::optional<QString> scale = readOrNothing(*store, scaleKey)) {
            bool ok = false;
            const int value = scale->toInt(&ok);
            if (ok && value >= 1 && value <= 16) {
                choices.scale = value;
            }
        }
        return choices;
    };
    co_return co_await runInBackground(std::move(read));
}

void RememberedChoices::saveOutputFolder(const std::optional<QString> &folder) {
    writeInBackground(outputFolderKey, folder.value_or(QString()));
}

void RememberedChoices::saveModel(ModelType model) {
    writeInBackground(modelKey, modelValueName(model));
}

void RememberedChoices::saveScale(int scale) {
    writeInBackground(scaleKey, QString::number(scale));
}
