#pragma once

class QGuiApplication;

// Builds the whole app inside the given application object and runs its event loop.
int runCorvaneApp(QGuiApplication &application);
