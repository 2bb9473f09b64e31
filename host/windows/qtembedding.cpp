// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtembedding.h"

#if defined(Q_OS_WIN)

#include "platform/hostwindow.h"
#include "pluginregistrar.h"
#include "shell/application.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>

#include <shellscalingapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The native half takes the app's edges as they are.
static_assert(unsigned(windowEdgeTop) == unsigned(Qt::TopEdge) &&
              unsigned(windowEdgeLeft) == unsigned(Qt::LeftEdge) &&
              unsigned(windowEdgeRight) == unsigned(Qt::RightEdge) &&
              unsigned(windowEdgeBottom) == unsigned(Qt::BottomEdge));

QRect ToQRect(const RECT &rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The host window as the app's window manager asks for it: the window manager's native half
// (hostwindowcontrol.h) in the app's terms.
class QtHostWindow : public HostWindow {
public:
    explicit QtHostWindow(HostWindowControl &control) : m_control(control) {}

    void hideTitleBar() override { m_control.HideTitleBar(); }
    void minimize() override { m_control.Minimize(); }
    void maximize() override { m_control.Maximize(); }
    void restore() override { m_control.Restore(); }
    bool isMaximized() const override { return m_control.IsMaximized(); }
    bool isMinimized() const override { return m_control.IsMinimized(); }
    void show() override { m_control.Show(); }
    void focus() override { m_control.Focus(); }
    void close() override { m_control.Close(); }
    void resize(QSize size) override { m_control.Resize({size.width(), size.height()}); }
    void setMinimumSize(QSize size) override { m_control.SetMinimumSize({size.width(), size.height()}); }
    void setBackground(QColor colour) override {
        m_control.SetBackground(RGB(colour.red(), colour.green(), colour.blue()));
    }
    QList<DisplayArea> displays() const override {
        QList<DisplayArea> displays;
        for (const DisplayRects &display : m_control.Displays()) {
            displays.append({ToQRect(display.monitor), ToQRect(display.work)});
        }
        return displays;
    }
    QPoint pointer() const override {
        const POINT pointer = m_control.Pointer();
        return {pointer.x, pointer.y};
    }
    QSize frameSize() const override {
        const Size size = m_control.FrameSize();
        return {size.width, size.height};
    }
    void move(QPoint topLeft) override { m_control.Move({topLeft.x(), topLeft.y()}); }
    bool startMove() override { return m_control.StartMove(); }
    bool startResize(Qt::Edges edges) override {
        return m_control.StartResize(static_cast<unsigned>(edges.toInt()));
    }
    void setStateListener(std::function<void()> listener) override {
        m_control.SetStateListener(std::move(listener));
    }

private:
    HostWindowControl &m_control;
};

struct QtEngine : ToolkitEmbedding::Engine {
    explicit QtEngine(ToolkitEmbedding &embedding) : registrar(embedding) {}
    // First, so it goes last: the app's window manager acts through its native half.
    PluginRegistrar registrar;
    // QGuiApplication keeps argc and argv by reference: they live as long as it does.
    std::string programName = "CorvaneImageUpscaler";
    std::vector<char *> argv;
    int argc = 1;
    QStringList arguments;
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<CorvaneApp> app;
    QQuickWindow *window = nullptr;
    QMetaObject::Connection nextFrame;
};

struct QtController : ToolkitEmbedding::ViewController {
    QtEngine *engine = nullptr;
    HWND view = nullptr;
};

} // namespace

ToolkitEmbedding::Engine *QtEmbedding::CreateEngine(const EngineProject &project) {
    // The app is linked into this program and finds its assets itself, so of the project only the
    // arguments matter. One Qt application per process.
    if (QCoreApplication::instance()) {
        return nullptr;
    }
    auto engine = std::make_unique<QtEngine>(*this);
    // The application object gets none of the arguments: Qt would take its own options from them
    // (-platform, -style and the like) and the app reads none. They are files for the queue, in
    // UTF-8 whatever the code page.
    engine->argv = {engine->programName.data(), nullptr};
    for (const std::string &argument : project.entrypointArguments) {
        engine->arguments << QString::fromStdString(argument);
    }
    // The ad slot's web engine, in a build with an ad network, before the application object.
    prepareCorvaneProcess();
    engine->application = std::make_unique<QGuiApplication>(engine->argc, engine->argv.data());
    return engine.release();
}

ToolkitEmbedding::ViewController *QtEmbedding::CreateViewController(int width, int height, Engine *engine) {
    auto *qt = static_cast<QtEngine *>(engine);
    // The app as the Linux program starts it, except that its window manager acts on the host's
    // window and its arguments are all files; the host's message loop runs it.
    qt->app = std::make_unique<CorvaneApp>(*qt->application);
    if (!qt->app->start({}, std::make_shared<QtHostWindow>(qt->registrar.WindowControl()))) {
        qt->app.reset();
        return nullptr;
    }
    qt->app->queueFilesFromArguments(hostedCommandLineFiles(qt->arguments));
    QQuickWindow *window = qt->app->window();
    // The host's window has the frame; this one is its plain child.
    window->setFlags(Qt::FramelessWindowHint);
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    window->resize(qRound(width / ratio), qRound(height / ratio));
    auto *controller = new QtController;
    controller->engine = qt;
    controller->view = reinterpret_cast<HWND>(window->winId());
    // A child from now on: the host re-parents it into its own window.
    SetWindowLongPtrW(controller->view, GWL_STYLE, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    qt->registrar.WindowControl().SetView(controller->view);
    window->show();
    qt->window = window;
    return controller;
}

HWND QtEmbedding::ViewWindow(ViewController *controller) {
    return static_cast<QtController *>(controller)->view;
}

std::optional<LRESULT> QtEmbedding::HandleTopLevelWindowMessage(ViewController *controller, HWND window,
                                                                UINT message, WPARAM wparam, LPARAM lparam) {
    // Qt sees the messages of its own window; of the host's, only the plug-ins (the window
    // manager's native half) take part.
    return static_cast<QtController *>(controller)
        ->engine->registrar.OfferTopLevelMessage(window, message, wparam, lparam);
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

PluginRegistrar *QtEmbedding::GetPluginRegistrar(Engine *engine, const char *) {
    return &static_cast<QtEngine *>(engine)->registrar;
}

void QtEmbedding::RequestAppShutdown(ViewController *controller) {
    // The app ends as its window's close and the exit end it on Linux; it needs nothing more of
    // the message loop, so it has ended when this returns.
    if (CorvaneApp *app = static_cast<QtController *>(controller)->engine->app.get()) {
        app->shutDown();
    }
}

bool QtEmbedding::IsAppShutDown(ViewController *controller) {
    const CorvaneApp *app = static_cast<QtController *>(controller)->engine->app.get();
    return !app || app->isShutDown();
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
