// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/rememberedchoices.h"

#include "bridge/upscaleplan.h"
#include "platform/background.h"
#include "platform/preferencesstore.h"

#include <QFileInfo>
#include <QHash>

#include <memory>

namespace {

std::optional<QString> readOrNothing(PreferencesStore &store, const QString &key) {
    try {
        return store.readText(key);
    } catch (...) {
        return std::nullopt;
    }
}

// The texts still to be written, the latest per key, and whether a writer is at work. One
// write at a time: a scale slider dragged across its range selects many scales in a moment,
// and writes on the thread pool could end in any order, leaving an older one in the store.
struct PendingWrite {
    std::shared_ptr<PreferencesStore> store;
    QString text;
};
struct Writes {
    QHash<QString, PendingWrite> pending;
    bool writing = false;
};

Writes &writes() {
    static Writes all;
    return all;
}

QCoro::Task<> writeAll() {
    Writes &all = writes();
    while (!all.pending.isEmpty()) {
        const QString key = all.pending.begin().key();
        const PendingWrite next = all.pending.take(key);
        auto write = [next, key] {
            next.store->writeText(key, next.text);
        }; // not inside co_await: g++ 12 frees it twice
        try {
            co_await runInBackground(std::move(write));
        } catch (...) {
            // The choice is still in use; only the next start does not see it.
        }
    }
    all.writing = false;
}

void save(const QString &key, const QString &text) {
    Writes &all = writes();
    all.pending.insert(key, PendingWrite{PreferencesStore::instance(), text});
    if (!all.writing) {
        all.writing = true;
        writeAll();
    }
}

} // namespace

QCoro::Task<RememberedChoices::Choices> RememberedChoices::load() {
    const std::shared_ptr<PreferencesStore> store = PreferencesStore::instance();
    auto read = [store] {
        Choices choices;
        if (const std::optional<QString> folder = readOrNothing(*store, outputFolderKey);
            folder && !folder->isEmpty()) {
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
            if (ok && value >= smallestScale && value <= largestScale) {
                choices.scale = value;
            }
        }
        return choices;
    }; // not inside co_await: g++ 12 frees it twice
    co_return co_await runInBackground(std::move(read));
}

void RememberedChoices::saveOutputFolder(const std::optional<QString> &folder) {
    save(outputFolderKey, folder.value_or(QString()));
}

void RememberedChoices::saveModel(ModelType model) {
    save(modelKey, modelValueName(model));
}

void RememberedChoices::saveScale(int scale) {
    save(scaleKey, QString::number(scale));
}
