#pragma once

class QGuiApplication;

// Builds the whole app inside the given application object and runs its event loop.
int runCorvaneApp(QGuiApplication &application);

// Registers the app's C++ types with QML under "Corvane 1.0" (also used by the screen tests).
void registerCorvaneQmlTypes();
