// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The time a batch has left, as the app's status line and corvane-upscale's progress say it:
// "about 2 h 35 min left for 300 images". Translated where a translator is installed.
namespace BatchEstimate {

// Whole minutes, at least one: "2 h 35 min", "3 h", "35 min", "1 min".
QString durationText(double seconds);
// "about <duration> left for <n> images"; under 45 seconds "less than a minute left for <n> images".
QString remainingText(double seconds, int images);

} // namespace BatchEstimate
