// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

// Loads the credit record once at start-up, normalising it in both storage places. Never
// throws: a failure only writes the debug line "CorVane credit sync failed: <text>", and the
// app carries on without the record. Start it without waiting; the task cleans up after itself.
QCoro::Task<> loadRewards();
