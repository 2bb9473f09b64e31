// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clipboardshareservice.h"
#include "platform/noticeservice.h"
#include "platform/quickfiledialogservice.h"
#include "platform/syncwait.h"
#include "support/imagefixtures.h"
#include "workspace/fakes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the file dialogs, the clipboard share and the notices against a real Qt Quick window. A
// dialog test starts the service's coroutine, fetches the open dialog, sets a choice in its popup,
// invokes accept or reject and only then waits for the task. The window and its QML engine are
// made once and shared, while each test makes its own service. The share tests read the result
// back from the system clipboard and count the signals of the shared NoticeService.
const FileTypeGroup images{"Images", {"jpg", "jpeg", "png", "webp"}};

} // namespace

class TestPlatformLayers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QQmlEngine m_engine;
    // Declared after the engine so that it is destroyed first; the window was created by that
    // engine and must not outlive it.
    std::unique_ptr<QQuickWindow> m_window;

    // The dialog that the service opened.
    QObject *openedDialog(QuickFileDialogService &service) {
        settle();
        return service.openDialog();
    }

    // Picks in the dialog's own window the way a click in its list does.
    void choose(const char *property, const QUrl &url) {
        QObject *popup = nullptr;
        // The popup is reached through its attached object, recognised by the end of its class
        // name and parented to the popup. If several match, the last one found is used.
        for (QObject *object : m_window->findChildren<QObject *>()) {
            if (QByteArray(object->metaObject()->className()).endsWith("DialogImplAttached")) {
                popup = object->parent();
            }
        }
        QVERIFY(popup);
        // Sets the choice on the popup rather than on the dialog object, so the dialog has to pick
        // it up from there when it is accepted. The property is "selectedFile" or
        // "selectedFolder", depending on the kind of dialog.
        QVERIFY(popup->setProperty(property, url));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nWindow { width: 800; height: 600; visible: true }", QUrl());
        // The caller owns what create() returns, so the window outlives the local component. If
        // the QML fails, the pointer stays null and the next check prints the component's error.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
    }

    // Four extensions give eight patterns, lower case first, since file names can be
    // case-sensitive. Mixed case such as "*.Jpg" is not in the list.
    void nameFilterListsBothCases() {
        QCOMPARE(nameFilter(images),
                 QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.JPG *.JPEG *.PNG *.WEBP)"));
    }

    void dialogsNeedTheWindow() {
        QuickFileDialogService service;
        try {
            // setWindow() was never called. Starting the task and waiting for it both sit inside
            // the try, so the error is caught whether it comes from the call or from the
            // coroutine.
            waitForTask(service.openFile({images}, std::nullopt, std::nullopt));
            QFAIL("a dialog opened without a window");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), QStringLiteral("The file dialog has no window to open on."));
        }
    }

    void openFileYieldsTheChosenPath() {
        QuickFileDialogService service;
        service.setWindow(&m_engine, m_window.get());
        // A real file, so the dialog is given something that exists.
        const QString chosen = fixtures::png(QDir(m_dir.path()), "chosen.png");
        QCoro::Task<std::optional<FileReference>> task =
            service.openFile({images}, std::nullopt, std::nullopt);

        QObject *dialog = openedDialog(service);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList({nameFilter(images)}));
        QCOMPARE(dialog->property("parentWindow").value<QWindow *>(), m_window.get());
        // The choice and the accept come before the wait: nobody else will close the dialog, so
        // waiting first would never end.
        choose("selectedFile", QUrl::fromLocalFile(chosen));
        QMetaObject::invokeMethod(dialog, "accept");

        const std::optional<FileReference> file = waitForTask(std::move(task));
        QVERIFY(file);
        QCOMPARE(file->path, chosen);
        // The reference carries the path alone; the file's contents are not loaded with it.
        QVERIFY(!file->bytes);
    }

    void fileDialogsOpenWhereTheLastFileWasChosen() {
        QuickFileDialogService service;
        service.setWindow(&m_engine, m_window.get());
        QDir dir(m_dir.path());
        QVERIFY(dir.mkpath(QStringLiteral("album")));
        const QString album = dir.filePath(QStringLiteral("album"));
        const QString chosen = fixtures::png(QDir(album), "a.png");

        QCoro::Task<std::optional<FileReference>> first =
            service.openFile({images}, std::nullopt, std::nullopt);
        QObject *dialog = openedDialog(service);
        QVERIFY(dialog);
        // Makes sure the dialog does not start in the album anyway, or the check after the first
        // choice would prove nothing.
        QVERIFY(dialog->property("currentFolder").toUrl() != QUrl::fromLocalFile(album));
        choose("selectedFile", QUrl::fromLocalFile(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
        // The first dialog has to end with an accepted file before the next opens; that choice is
        // what the later dialogs start from.
        QVERIFY(waitForTask(std::move(first)));

        // The batch dialog too, and a folder given by the caller still wins.
        QCoro::Task<QList<FileReference>> batch = service.openFiles({images}, std::nullopt, std::nullopt);
        QCOMPARE(openedDialog(service)->property("currentFolder").toUrl(), QUrl::fromLocalFile(album));
        QMetaObject::invokeMethod(openedDialog(service), "reject");
        QVERIFY(waitForTask(std::move(batch)).isEmpty());
        // The second argument is the caller's folder. It differs from the album, so the check can
        // tell which of the two was used.
        QCoro::Task<std::optional<FileReference>> given =
            service.openFile({images}, m_dir.path(), std::nullopt);
        QCOMPARE(openedDialog(service)->property("currentFolder").toUrl(), QUrl::fromLocalFile(m_dir.path()));
        QMetaObject::invokeMethod(openedDialog(service), "reject");
        QVERIFY(!waitForTask(std::move(given)));

        // A folder that has gone since is not offered.
        QVERIFY(QDir(album).removeRecursively());
        QCoro::Task<std::optional<FileReference>> gone =
            service.openFile({images}, std::nullopt, std::nullopt);
        QVERIFY(openedDialog(service)->property("currentFolder").toUrl() != QUrl::fromLocalFile(album));
        QMetaObject::invokeMethod(openedDialog(service), "reject");
        QVERIFY(!waitForTask(std::move(gone)));
    }

    // Cancelling is a normal outcome and not an error: several files come back as an empty list, a
    // folder as an empty optional, and neither wait throws.
    void cancelledDialogsYieldNothing() {
        QuickFileDialogService service;
        service.setWindow(&m_engine, m_window.get());
        QCoro::Task<QList<FileReference>> files = service.openFiles({images}, std::nullopt, std::nullopt);
        QMetaObject::invokeMethod(openedDialog(service), "reject");
        QVERIFY(waitForTask(std::move(files)).isEmpty());

        QCoro::Task<std::optional<QString>> folder =
            service.getDirectoryPath(std::nullopt, QStringLiteral("Use this folder"));
        QMetaObject::invokeMethod(openedDialog(service), "reject");
        QVERIFY(!waitForTask(std::move(folder)));
    }

    void folderDialogUsesTheConfirmText() {
        QuickFileDialogService service;
        service.setWindow(&m_engine, m_window.get());
        QCoro::Task<std::optional<QString>> task =
            service.getDirectoryPath(std::nullopt, QStringLiteral("Use this folder"));
        QObject *dialog = openedDialog(service);
        QVERIFY(dialog);
        // The caller's confirm text becomes the label of the dialog's accept button.
        QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Use this folder"));
        choose("selectedFolder", QUrl::fromLocalFile(m_dir.path()));
        QMetaObject::invokeMethod(dialog, "accept");
        // The choice goes in as a file URL and comes back as a plain local path.
        QCOMPARE(waitForTask(std::move(task)), std::optional<QString>(m_dir.path()));
    }

    void shareCopiesTheFileAndThePicture() {
        const QString result = fixtures::png(QDir(m_dir.path()), "result.png", QSize(24, 16));
        // The spy records only signals sent after it is connected, so it is set up before the
        // share.
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);
        ClipboardShareService share;
        waitForTask(share.shareFiles({result}, QStringLiteral("Upscaled image")));

        // The clipboard owns this object, so it is read here and never deleted.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>({QUrl::fromLocalFile(result)}));
        QVERIFY(data->hasImage());
        // The 24 x 16 size shows that the picture itself was decoded and put beside the URL, so an
        // application that takes no files can still paste it.
        QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(24, 16));
        // GNOME's file manager expects the operation on the first line and the encoded file URLs
        // after it.
        QCOMPARE(data->data("x-special/gnome-copied-files"),
                 "copy\n" + QUrl::fromLocalFile(result).toEncoded());
        QCOMPARE(notices.count(), 1);
        // The notice is made from the caller's title, here "Upscaled image", and a fixed ending.
        QCOMPARE(notices[0][0].toString(), QStringLiteral("Upscaled image copied to the clipboard"));
    }

    void shareOfAMissingFileFailsQuietly() {
        // Known text goes in first, so the later check can show that a failed share leaves the
        // clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);
        ClipboardShareService share;
        const QStringList missing{QDir(m_dir.path()).filePath("gone.png")};
        // The caller learns of the failure through the exception; no notice is shown for it, as
        // the count of 0 below confirms.
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 waitForTask(share.shareFiles(missing, QStringLiteral("Upscaled image"))));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(notices.count(), 0);
    }

    void noticeKeepsTheLastText() {
        // A local instance, so notices from the shared one cannot add to the count. The text stays
        // readable after the signal, for a reader that connects later.
        NoticeService notices;
        QSignalSpy shown(&notices, &NoticeService::shown);
        notices.show(QStringLiteral("Engine failed: Exception: x"));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(notices.text(), QStringLiteral("Engine failed: Exception: x"));
    }
};

// Windows and the clipboard need a GUI application, which the guiless main would not create.
QTEST_MAIN(TestPlatformLayers)
#include "tst_platformlayers.moc"
