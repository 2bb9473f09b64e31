// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filereference.h"
#include "workspace/imageintake.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// Folders dropped on the window: each stands for the images in it and in its subfolders, in
// path order, by the same name filter as dropped files. The folders are walked off the UI
// thread (links to folders are not followed). A drop whose folders hold more than askAbove()
// images asks first: the screens show `question` while `asking`, and answer with answer().
class FolderDrop : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString question READ question NOTIFY askingChanged)

public:
    using QObject::QObject;

    // How many images a drop's folders may hold before the question is asked: 10,000 unless
    // a test sets another.
    int askAbove() const { return m_askAbove; }
    void setAskAbove(int images) { m_askAbove = images; }

    struct Expanded {
        // The dropped files in their order, each folder replaced by its images.
        QList<FileReference> files;
        // Folders without any image, and subfolders that could not be read.
        QList<Refusal> refused;
        bool hadFolders = false;
    };

    // None when the user chose not to add a large folder's images.
    QCoro::Task<std::optional<Expanded>> expand(QList<FileReference> dropped);

    bool asking() const { return m_asking; }
    QString question() const { return m_question; }
    // The question's answer: add every image, or none of this drop.
    Q_INVOKABLE void answer(bool addAll);

    // What the question says: "“photos” holds 12,345 images. Add them all to the queue?"
    static QString questionText(const QStringList &folders, int images);

Q_SIGNALS:
    void askingChanged();
    void answered(bool addAll);

private:
    int m_askAbove = 10000;
    bool m_asking = false;
    QString m_question;
};
