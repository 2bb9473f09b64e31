// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screenharness.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

// What every test case of the screens starts from: the screens in one window, which each test
// reloads, and a folder of its own for the pictures it shows.
class ScreenTestCase : public QObject {
public:
    // Found by QTEST_MAIN: Qt Quick draws in software, with no display and no GPU.
    static void initMain() { ScreenHarness::beforeApplication(); }

protected:
    // For initTestCase().
    bool startScreens() {
        if (!m_dir.isValid()) {
            return false;
        }
        m_harness = ScreenHarness::start();
        return m_harness != nullptr;
    }
    // For cleanupTestCase(): the window goes before the application does.
    void stopScreens() { m_harness.reset(); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScreenHarness> m_harness;
};
