#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The app against the command line on the same picture, model and scale, in one run:
#  1. the app's real window under a virtual display (software rendering), the picture added
#     through the workspace, "Upscale" pressed: the app's own CPU during the run (its process
#     only, the engine is a child) and the wall time from pressing "Upscale" to the saved file;
#  2. corvane-upscale on the same picture: its wall time.
# Both run with a fresh home folder, so the engine is installed by the first run (the app's).
# Wall times only compare on a machine with nothing else running; the app's CPU share is the
# figure that counts on a shared machine.
#     bench/appcpu.sh [photo|digital-art [SCALE [WIDTHxHEIGHT]]]   (default: photo 4 1500x1100)
set -euo pipefail
model="${1:-photo}"
scale="${2:-4}"
size="${3:-1500x1100}"
source "$(dirname "$0")/common.sh"
picture="$work/photo-$size.jpg"

echo "app: $model at ${scale}x, $size photo, window 1400 x 900 under Xvfb"
xvfb-run -a -s "-screen 0 1600x1000x24" "$bin/corvane-appcpu-bench" "$picture" "$model" "$scale" "$size" | tee "$work/app.txt"
grep -q '^app_wall_seconds' "$work/app.txt" || { echo "the app's run failed"; exit 1; }

echo "command line: corvane-upscale --model $model --scale $scale"
/usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
  "$bin/corvane-upscale" --model "$model" --scale "$scale" --output "$work/cli" "$picture" >/dev/null 2>"$work/cli.log" \
  || { cat "$work/cli.log"; exit 1; }
read -r cliWall cliUser cliSystem <"$work/time.txt"
echo "cli_wall_seconds $cliWall"
echo "cli_cpu_seconds $(echo "$cliUser + $cliSystem" | bc -l)"

appWall=$(awk '/^app_wall_seconds/ {print $2}' "$work/app.txt")
printf 'app wall / command line wall: %.3f\n' "$(echo "$appWall / $cliWall" | bc -l)"
