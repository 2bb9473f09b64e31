// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtembedding.h"

#if defined(Q_OS_WIN)

#include "shell/application.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>

#include <shellscalingapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct QtRegistrar : ToolkitEmbedding::PluginRegistrar {};

struct QtEngine : ToolkitEmbedding::Engine {
    // QGuiApplication keeps argc and argv by reference: they live as long as it does.
    std::vector<std::string> arguments;
    std::vector<char *> argv;
    int argc = 0;
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<CorvaneApp> app;
    QQuickWindow *window = nullptr;
    QMetaObject::Connection nextFrame;
    QtRegistrar registrar;
};

struct QtController : ToolkitEmbedding::ViewController {
    QtEngine *engine = nullptr;
    HWND view = nullptr;
};

} // namespace

ToolkitEmbedding::Engine *QtEmbedding::CreateEngine(const EngineProject &project) {
    // The app is linked into this program and finds its assets itself, so of the project only the
    // arguments matter: they become the application's. One Qt application per process.
    if (QCoreApplication::instance()) {
        return nullptr;
    }
    auto engine = std::make_unique<QtEngine>();
    engine->arguments.push_back("CorvaneImageUpscaler");
    engine->arguments.insert(engine->arguments.end(), project.entrypointArguments.begin(),
                             project.entrypointArguments.end());
    for (std::string &argument : engine->arguments) {
        engine->argv.push_back(argument.data());
    }
    engine->argv.push_back(nullptr);
    engine->argc = static_cast<int>(engine->arguments.size());
    engine->application = std::make_unique<QGuiApplication>(engine->argc, engine->argv.data());
    return engine.release();
}

ToolkitEmbedding::ViewController *QtEmbedding::CreateViewController(int width, int height, Engine *engine) {
    auto *qt = static_cast<QtEngine *>(engine);
    // The app as the Linux program starts it, files named on the command line included; the
    // host's message loop runs it.
    qt->app = std::make_unique<CorvaneApp>(*qt->application);
    if (!qt->app->start()) {
        qt->app.reset();
        return nullptr;
    }
    qt->app->queueFilesFromArguments(commandLineFiles(qt->application->arguments()));
    QQuickWindow *window = qt->app->window();
    window->setFlags(Qt::FramelessWindowHint);
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    window->resize(qRound(width / ratio), qRound(height / ratio));
    auto *controller = new QtController;
    controller->engine = qt;
    controller->view = reinterpret_cast<HWND>(window->winId());
    // A child from now on: the host re-parents it into its own window.
    SetWindowLongPtrW(controller->view, GWL_STYLE, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    window->show();
    qt->window = window;
    return controller;
}

HWND QtEmbedding::ViewWindow(ViewController *controller) {
    return static_cast<QtController *>(controller)->view;
}

std::optional<LRESULT> QtEmbedding::HandleTopLevelWindowMessage(ViewController *, HWND, UINT, WPARAM,
                                                                LPARAM) {
    // Qt sees the messages of its own window; the app's services need none of the host's.
    return std::nullopt;
}

void QtEmbedding::ForceRedraw(ViewController *controller) {
    if (QQuickWindow *window = static_cast<QtController *>(controller)->engine->window) {
        window->update();
    }
}

void QtEmbedding::ReloadSystemFonts(Engine *engine) {
    // Qt re-resolves the fonts of every item on this event.
    auto *qt = static_cast<QtEngine *>(engine);
    QCoreApplication::postEvent(qt->application.get(), new QEvent(QEvent::ApplicationFontChange));
}

void QtEmbedding::SetNextFrameCallback(Engine *engine, FrameCallback callback, void *userData) {
    auto *qt = static_cast<QtEngine *>(engine);
    QObject::disconnect(qt->nextFrame);
    if (!qt->window) {
        return;
    }
    // frameSwapped comes from the render thread; the callback runs on the main thread, once.
    qt->nextFrame = QObject::connect(
        qt->window, &QQuickWindow::frameSwapped, qt->window, [callback, userData] { callback(userData); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

ToolkitEmbedding::PluginRegistrar *QtEmbedding::GetPluginRegistrar(Engine *engine, const char *) {
    return &static_cast<QtEngine *>(engine)->registrar;
}

void QtEmbedding::DestroyViewController(ViewController *controller) {
    auto *qt = static_cast<QtController *>(controller);
    QtEngine *engine = qt->engine;
    delete qt;
    DestroyEngine(engine);
}

void QtEmbedding::DestroyEngine(Engine *engine) {
    auto *qt = static_cast<QtEngine *>(engine);
    QObject::disconnect(qt->nextFrame);
    // The app owns the window; it goes before the application.
    qt->window = nullptr;
    qt->app.reset();
    qt->application.reset();
    delete qt;
}

UINT QtEmbedding::GetDpiForMonitor(HMONITOR monitor) {
    UINT x = 96;
    UINT y = 96;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) {
        return 96;
    }
    return x;
}

void QtEmbedding::ResyncOutputStreams() {
    // Qt writes through this program's C runtime streams, which were reopened already.
}

#endif
