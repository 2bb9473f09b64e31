// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/folderdrop.h"

#include "platform/background.h"
#include "platform/folderwalk.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <QCoroSignal>

namespace {

struct Walked {
    FolderDrop::Expanded expanded;
    QStringList folders;
    int folderImages = 0;
};

// Blocking: looks at each dropped path and walks the folders.
Walked walkDropped(const QList<FileReference> &dropped) {
    Walked walked;
    for (const FileReference &file : dropped) {
        if (file.bytes || !QFileInfo(file.path).isDir()) {
            walked.expanded.files << file;
            continue;
        }
        walked.expanded.hadFolders = true;
        walked.folders << file.path;
        FolderWalk::Options options;
        options.recursive = true;
        const FolderWalk::Listing listing = FolderWalk::walk(file.path, options);
        int images = 0;
        for (const FolderWalk::Entry &entry : listing.files) {
            if (hasImageExtension(entry.path)) {
                walked.expanded.files << FileReference::fromPath(entry.path);
                ++images;
            }
        }
        for (const FolderWalk::Problem &problem : listing.problems) {
            walked.expanded.refused << Refusal{problem.path, Refusal::Unreadable, problem.reason};
        }
        if (images == 0 && listing.problems.isEmpty()) {
            walked.expanded.refused << Refusal{file.path, Refusal::NoImages, {}};
        }
        walked.folderImages += images;
    }
    return walked;
}

} // namespace

QCoro::Task<std::optional<FolderDrop::Expanded>> FolderDrop::expand(QList<FileReference> dropped) {
    QPointer<FolderDrop> self(this);
    auto walk = [dropped] {
        return walkDropped(dropped);
    };
    Walked walked = co_await runInBackground(std::move(walk));
    if (!self || walked.folderImages <= self->m_askAbove) {
        co_return std::move(walked.expanded);
    }
    // One question at a time: a second large drop waits for the first to be answered.
    while (self && self->m_asking) {
        co_await qCoro(self.data(), &FolderDrop::askingChanged);
    }
    if (!self) {
        co_return std::nullopt;
    }
    self->m_asking = true;
    self->m_question = questionText(walked.folders, walked.folderImages);
    Q_EMIT self->askingChanged();
    const bool addAll = co_await qCoro(self.data(), &FolderDrop::answered);
    co_return addAll ? std::optional<Expanded>(std::move(walked.expanded)) : std::nullopt;
}

void FolderDrop::answer(bool addAll) {
    if (!m_asking) {
        return;
    }
    m_asking = false;
    m_question.clear();
    // Heard first by the waiting drop, then by the screens and any drop waiting its turn.
    Q_EMIT answered(addAll);
    Q_EMIT askingChanged();
}

QString FolderDrop::questionText(const QStringList &folders, int images) {
    if (folders.size() == 1) {
        //: Asked before a dropped folder with very many images is added; %1 is its name.
        return tr("“%1” holds %Ln images. Add them all to the queue?", nullptr, images)
            .arg(QFileInfo(QDir::cleanPath(folders.first())).fileName());
    }
    //: Asked before dropped folders with very many images are added.
    return tr("The dropped folders hold %Ln images. Add them all to the queue?", nullptr, images);
}
