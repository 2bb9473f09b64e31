#pragma once

class QQmlEngine;

// Registers the screens' C++ types under "Corvane 1.0": the ScreenRules singleton, the
// WindowControls controller and the ProgressRing busy indicator.
void registerScreenTypes();

// Adds the image providers the screens load icons ("image://icon/...") and pictures
// ("image://picture/...") from. Every engine that shows the screens needs them.
void installScreenProviders(QQmlEngine &engine);
