#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A batch of small images through corvane-upscale with the real engine: COUNT images of
# SIZE x SIZE in a nested folder, upscaled at SCALE; prints the wall time per image. With
# "folder" the folder is given (--recursive --skip-existing) and the same command is then run
# again, which finds every result done: the time per image of checking a finished batch.
# With "files" every file is named on the command line (what older versions took).
#     bench/batch.sh [COUNT [SIZE [SCALE [files|folder]]]]   (default: 1000 64 2 folder)
# Pin it to cores of its own on a shared machine: taskset -c 12-14 bench/batch.sh
set -euo pipefail
count="${1:-1000}"
size="${2:-64}"
scale="${3:-2}"
mode="${4:-folder}"
source "$(dirname "$0")/common.sh"
convert -size "${size}x${size}" -seed 3 plasma:fractal "$work/picture.png"
for i in $(seq -f '%04g' 1 "$count"); do
  folder="$work/in/part-$(( 10#$i % 10 ))"
  mkdir -p "$folder"
  cp "$work/picture.png" "$folder/image-$i.png"
done
# The engine is installed by a first run of one image, outside the measured time.
"$bin/corvane-upscale" --output "$work/warm" "$work/picture.png" >/dev/null 2>&1

timed() { # label, then the command
  local label=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" \
    || { tail -5 "$work/err.txt"; exit 1; }
  read -r wall user system peak <"$work/time.txt"
  printf '%s: %s s for %s images, %.3f s per image, %.1f s CPU, peak %d MiB\n' "$label" "$wall" "$count" \
    "$(echo "$wall / $count" | bc -l)" "$(echo "$user + $system" | bc -l)" "$((peak / 1024))"
  tail -1 "$work/err.txt"
}

echo "$count images of ${size} x ${size} at ${scale}x, $(nproc) cores usable"
if [ "$mode" = files ]; then
  timed "files named" "$bin/corvane-upscale" --scale "$scale" --output "$work/out" "$work"/in/*/*.png
else
  timed "folder" "$bin/corvane-upscale" --scale "$scale" --recursive --skip-existing --output "$work/out" "$work/in"
  timed "again, all done" "$bin/corvane-upscale" --scale "$scale" --recursive --skip-existing --output "$work/out" "$work/in"
fi
