#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A large queue in the app's real window under a virtual display (software rendering): COUNT
# photos of 1600 x 1200 dropped at once, as files or as their folder; prints how long until
# the window answers with all of them queued, the longest UI-thread freeze, the memory, and the
# app's CPU and frames while it then sits idle with the queue on screen.
#     bench/queue.sh [COUNT [files|folder]]        (default: 1000 files)
# Pin it to cores of its own on a shared machine: taskset -c 12-14 bench/queue.sh 1000
set -euo pipefail
count="${1:-1000}"
mode="${2:-files}"
source "$(dirname "$0")/common.sh"
mkdir -p "$work/photos"
# One photo-like JPEG, copied: every file is read and decoded on its own all the same.
convert -size 1600x1200 -seed 7 plasma:fractal -quality 90 "$work/photo.jpg"
for i in $(seq -f '%04g' 1 "$count"); do cp "$work/photo.jpg" "$work/photos/photo-$i.jpg"; done
echo "$count photos of 1600 x 1200 ($(du -k "$work/photo.jpg" | cut -f1) KiB each), dropped as $mode, window 1400 x 900"
xvfb-run -a -s "-screen 0 1600x1000x24" "$bin/corvane-queue-bench" "$work/photos" "$count" "$mode"
