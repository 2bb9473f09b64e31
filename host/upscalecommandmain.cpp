// corvane-upscale: the engine bridge from the command line, without a display.

#include "bridge/upscalecommand.h"

#include "platform/syncwait.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // The same names as the app, so both share one installed engine.
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    return waitForTask(UpscaleCommand::run(application.arguments().mid(1), out, err));
}
