#pragma once

class QGuiApplication;

// What must happen before the application object exists (the ad slot's web engine, in a build
// with an ad network).
void prepareCorvaneProcess();

// Builds the whole app inside the given application object and runs its event loop.
int runCorvaneApp(QGuiApplication &application);
