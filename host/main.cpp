// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

#include <QGuiApplication>

// The Linux program: the same steps as the Windows host's entry.
int main(int argc, char *argv[]) {
    prepareCorvaneProcess();
    QGuiApplication application(argc, argv);
    nameCorvaneApplication(application);
    const QStringList files = commandLineFiles(QGuiApplication::arguments());

    CorvaneApp app(application);
    if (!app.start()) {
        return 1;
    }
    // "Open with" and a command line hand their images over as a drop on the window would.
    app.queueFilesFromArguments(files);
    app.showWhenReady();
    application.exec();
    return 0;
}
