// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialogservice.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <QCoroTask>

// The file dialogs of Qt Quick: the system's own where the platform offers them, otherwise
// Qt's dialog drawn over the app's window. Dialogs need the window, which exists only after
// start-up has loaded the screens; until then every call fails. A file dialog asked for no
// folder opens in the folder of the last file chosen, as the systems' own dialogs do: Qt's
// would start in the home folder every time.
class QuickFileDialogService : public FileDialogService {
public:
    void setWindow(QQmlEngine *engine, QQuickWindow *window);

    QCoro::Task<std::optional<FileReference>> openFile(QList<FileTypeGroup> acceptedTypes,
                                                       std::optional<QString> initialDirectory,
                                                       std::optional<QString> confirmButtonText) override;
    QCoro::Task<QList<FileReference>> openFiles(QList<FileTypeGroup> acceptedTypes,
                                                std::optional<QString> initialDirectory,
                                                std::optional<QString> confirmButtonText) override;
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString> initialDirectory,
                                                         std::optional<QString> confirmButtonText) override;

    // The dialog currently open, for tests that answer it; null when none is.
    QObject *openDialog() const { return m_openDialog; }

private:
    // Shows a dialog made from the QML text with the given properties; returns it once the
    // user accepted it, or null when the user cancelled.
    QCoro::Task<std::shared_ptr<QObject>> run(QByteArray qml, QVariantMap properties);
    // The properties of a file dialog: where it opens and what it shows.
    QVariantMap fileDialogProperties(const QList<FileTypeGroup> &acceptedTypes,
                                     std::optional<QString> initialDirectory,
                                     std::optional<QString> confirmButtonText) const;
    void rememberFolderOf(const QString &file);

    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_openDialog;
    QString m_lastFolder; // of the last file chosen in a file dialog
};
