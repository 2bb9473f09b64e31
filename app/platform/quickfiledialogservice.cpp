// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/quickfiledialogservice.h"

#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QUrl>

#include <QCoroSignal>

namespace {

// Turns the dialog's accepted() and rejected() into one awaitable signal.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished(bool accepted);
public Q_SLOTS:
    void accept() { Q_EMIT finished(true); }
    void reject() { Q_EMIT finished(false); }
};

// An option that is not given stays out of the map, so the dialog keeps its own default for it.
// Both property names exist on file and folder dialogs alike.
QVariantMap commonProperties(std::optional<QString> initialDirectory,
                             std::optional<QString> confirmButtonText) {
    QVariantMap properties;
    if (initialDirectory) {
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(*initialDirectory));
    }
    if (confirmButtonText) {
        properties.insert(QStringLiteral("acceptLabel"), *confirmButtonText);
    }
    return properties;
}

// One filter per group, in the caller's order; no groups give an empty list.
QStringList nameFilters(const QList<FileTypeGroup> &groups) {
    QStringList filters;
    for (const FileTypeGroup &group : groups) {
        filters << nameFilter(group);
    }
    return filters;
}

} // namespace

// Both are held through QPointer, which turns null when the object is destroyed, so run() can
// notice a window that has gone since.
void QuickFileDialogService::setWindow(QQmlEngine *engine, QQuickWindow *window) {
    m_engine = engine;
    m_window = window;
}

// The parameters are taken by value because the coroutine suspends while the dialog is open;
// references to the caller's temporaries might not last that long.
QCoro::Task<std::shared_ptr<QObject>> QuickFileDialogService::run(QByteArray qml, QVariantMap properties) {
    if (!m_engine || !m_window) {
        throw PlatformError(QStringLiteral("The file dialog has no window to open on."));
    }
    QQmlComponent component(m_engine);
    // Callers pass only the element; the import it needs is put on a line before it.
    component.setData(QByteArrayLiteral("import QtQuick.Dialogs\n") + qml, QUrl());
    // The variant has to hold a QWindow pointer, the type of the dialog's property, not a pointer
    // to the derived class.
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QWindow *>(m_window.data()));
    // Deleted later: the dialog may still be inside its own accepted() when we let go of it.
    std::shared_ptr<QObject> dialog(component.createWithInitialProperties(properties),
                                    [](QObject *object) { object->deleteLater(); });
    if (!dialog) {
        throw PlatformError(component.errorString().trimmed());
    }
    DialogOutcome outcome;
    // The dialog's type exists only in QML, so its signals and its open() are reached by name
    // instead of by member pointer.
    QObject::connect(dialog.get(), SIGNAL(accepted()), &outcome, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &outcome, SLOT(reject()));
    // Not cleared by hand: the QPointer turns null once the deferred deletion has destroyed the
    // dialog.
    m_openDialog = dialog.get();
    QMetaObject::invokeMethod(dialog.get(), "open");
    // No value counts as a rejection. An accepted dialog is handed on alive, since the caller
    // still has to read the selection from its properties.
    const std::optional<bool> accepted = co_await qCoro(&outcome, &DialogOutcome::finished);
    co_return accepted.value_or(false) ? dialog : nullptr;
}

QVariantMap QuickFileDialogService::fileDialogProperties(const QList<FileTypeGroup> &acceptedTypes,
                                                         std::optional<QString> initialDirectory,
                                                         std::optional<QString> confirmButtonText) const {
    // The caller's folder wins, then the remembered one if it still exists. With "/data/clips"
    // remembered but deleted since, currentFolder is left unset.
    if (!initialDirectory && !m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir()) {
        initialDirectory = m_lastFolder;
    }
    QVariantMap properties = commonProperties(initialDirectory, confirmButtonText);
    properties.insert(QStringLiteral("nameFilters"), nameFilters(acceptedTypes));
    return properties;
}

// Drops the file name: "/data/clips/a.mov" leaves "/data/clips".
void QuickFileDialogService::rememberFolderOf(const QString &file) {
    m_lastFolder = QFileInfo(file).absolutePath();
}

QCoro::Task<std::optional<FileReference>>
QuickFileDialogService::openFile(QList<FileTypeGroup> acceptedTypes, std::optional<QString> initialDirectory,
                                 std::optional<QString> confirmButtonText) {
    const auto dialog =
        co_await run("FileDialog { fileMode: FileDialog.OpenFile }",
                     fileDialogProperties(acceptedTypes, initialDirectory, confirmButtonText));
    if (!dialog) {
        co_return std::nullopt;
    }
    const QUrl file = dialog->property("selectedFile").toUrl();
    // A choice without a local path is reported as if the user had cancelled, and the remembered
    // folder stays as it was.
    if (!file.isLocalFile()) {
        co_return std::nullopt;
    }
    rememberFolderOf(file.toLocalFile());
    co_return FileReference::fromPath(QDir::toNativeSeparators(file.toLocalFile()));
}

QCoro::Task<QList<FileReference>>
QuickFileDialogService::openFiles(QList<FileTypeGroup> acceptedTypes, std::optional<QString> initialDirectory,
                                  std::optional<QString> confirmButtonText) {
    const auto dialog =
        co_await run("FileDialog { fileMode: FileDialog.OpenFiles }",
                     fileDialogProperties(acceptedTypes, initialDirectory, confirmButtonText));
    QList<FileReference> files;
    if (dialog) {
        // Choices that are not local files are skipped: three URLs with one remote among them give
        // two files. A cancelled dialog and one with no local choice both end as an empty list.
        for (const QUrl &url : dialog->property("selectedFiles").value<QList<QUrl>>()) {
            if (url.isLocalFile()) {
                files << FileReference::fromPath(QDir::toNativeSeparators(url.toLocalFile()));
            }
        }
    }
    if (!files.isEmpty()) {
        // The first local file decides the folder for the next dialog.
        rememberFolderOf(files.first().path);
    }
    co_return files;
}

QCoro::Task<std::optional<QString>>
QuickFileDialogService::getDirectoryPath(std::optional<QString> initialDirectory,
                                         std::optional<QString> confirmButtonText) {
    // Takes the common properties directly, so a folder dialog neither starts in the remembered
    // folder nor changes it.
    const auto dialog =
        co_await run("FolderDialog {}", commonProperties(initialDirectory, confirmButtonText));
    if (!dialog) {
        co_return std::nullopt;
    }
    const QUrl folder = dialog->property("selectedFolder").toUrl();
    if (!folder.isLocalFile()) {
        co_return std::nullopt;
    }
    co_return QDir::toNativeSeparators(folder.toLocalFile());
}

#include "quickfiledialogservice.moc"
