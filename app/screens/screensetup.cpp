// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/screensetup.h"

#include "platform/windowmanager.h"
#include "screens/pictureprovider.h"

#include <QQmlEngine>

#include <QCoroQml>

namespace {

// Where the engine keeps its window manager until the singleton is first asked for.
constexpr char windowManagerProperty[] = "corvaneWindowManager";

} // namespace

QUrl screenUrl(const QString &file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvane/") + file);
}

void prepareScreenEngine(QQmlEngine &engine, WindowManager *windowManager) {
    // Once per program: the task type and its converters are process-wide.
    static const bool qcoroTypes = [] {
        QCoro::Qml::registerTypes();
        return true;
    }();
    Q_UNUSED(qcoroTypes);
    // Where the module lies in the resources; Qt 6.4 does not look there by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("picture"), new PictureProvider);
    if (windowManager) {
        setScreenWindowManager(engine, windowManager);
    }
}

void setScreenWindowManager(QQmlEngine &engine, WindowManager *windowManager) {
    // The engine must never delete it when it lets its singletons go.
    QQmlEngine::setObjectOwnership(windowManager, QQmlEngine::CppOwnership);
    engine.setProperty(windowManagerProperty, QVariant::fromValue(static_cast<QObject *>(windowManager)));
    // Screens loaded after it went find none rather than a dangling one.
    QObject::connect(windowManager, &QObject::destroyed, &engine,
                     [&engine] { engine.setProperty(windowManagerProperty, QVariant()); });
}

WindowManager *screenWindowManager(QQmlEngine &engine) {
    return qobject_cast<WindowManager *>(engine.property(windowManagerProperty).value<QObject *>());
}
