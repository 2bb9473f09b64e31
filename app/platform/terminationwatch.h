// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Turns the signals that ask this process to end (SIGINT from Ctrl+C, SIGTERM from a polite
// kill, SIGHUP from a closed terminal or the end of a session) into a Qt signal on the thread
// that made the watch, where the process can stop its engine and remove its files as it does
// when its window closes. A signal handler may do no more than write a byte to a pipe; the
// event loop does the rest. One watch per process; without one the signals end the process at
// once as usual. Nothing is watched on Windows.
class TerminationWatch : public QObject {
    Q_OBJECT

public:
    explicit TerminationWatch(QObject *parent = nullptr);
    ~TerminationWatch() override;

    // Also reports when standard output can no longer be written, as `requested(SIGPIPE)`: at
    // the first failed write (SIGPIPE then ends nothing by itself), and, where standard output
    // is a pipe or socket, as soon as its reader has gone, so a command whose reader quit early
    // (`| head -n 1`) stops its work at once rather than at its next line.
    void watchStandardOutput();

signals:
    // The signal's number, once per signal received.
    void requested(int signal);
};
