#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the app under a virtual display and saves a screenshot of the whole screen.
# Usage: capture-app.sh OUTPUT.png [SCREEN_WxH] [SECONDS] [-- extra app arguments/env via CORVANE_*]
set -euo pipefail
out=${1:?usage: capture-app.sh OUTPUT.png [WxH] [SECONDS]}
size=${2:-1600x1000}
wait=${3:-4}
bin="$(cd "$(dirname "$0")/.." && pwd)/build/bin/CorvaneImageUpscaler"
xvfb-run -a -s "-screen 0 ${size}x24" bash -c "
  '$bin' & pid=\$!
  sleep $wait
  import -window root '$out'
  kill \$pid; wait \$pid 2>/dev/null || true
"
