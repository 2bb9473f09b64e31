#include "shell/application.h"

#include <QGuiApplication>

int main(int argc, char *argv[]) {
    prepareCorvaneProcess();
    QGuiApplication application(argc, argv);
    return runCorvaneApp(application);
}
