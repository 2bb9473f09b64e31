#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One run of each program on the same 256 x 256 photo with each model, the GFLOP/s ours
# reaches, and the machine's oneDNN peak (large matrix multiplications) measured in this run.
# Wall time and CPU time (user + system) are both given: on a machine shared with other work
# the CPU time is the fairer comparison. The reference takes minutes: run this in the background.
source "$(dirname "$0")/common.sh"
size="${1:-256}"
in="$work/speed-$size.png"
convert rose: -resize "${size}x${size}!" "$in"
"$peak"
# "wall cpu" seconds of a command, its standard error kept in $2.
timed() {
  local log="$1"
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$log" || return 1
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' "$work/time.txt"
}
for model in digital-art-4x photo-4x; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  read -r refWall refCpu < <(timed "$work/speed-ref.log" "$reference" -i "$in" -o "$work/speed-ref.png" -n "$model" -m "$models" -s 4)
  for precision in fp32 bf16; do
    log="$work/speed-$model-$precision.log"
    read -r wall cpu < <(timed "$log" "$ours" -i "$in" -o "$work/speed-ours.png" -n "$model" -m "$models" -p "$precision" -v) \
      || { echo "$model $precision: failed"; continue; }
    printf '%s %s: wall ours %.2f s, reference %.1f s, ratio %.1fx; cpu ours %.2f s, reference %.1f s, ratio %.1fx; %s\n' \
      "$model" "$precision" "$wall" "$refWall" "$(echo "$refWall / $wall" | bc -l)" \
      "$cpu" "$refCpu" "$(echo "$refCpu / $cpu" | bc -l)" "$(grep 'model runs' "$log" | sed 's/^engine: //')"
  done
done
