#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Streamed against tiled, one run each, in turn: model GFLOP run against the GFLOP the image
# needs, GFLOP/s, wall time and peak memory, for each size and model.
#   SIZES="256x256 1500x1100 4000x3000" MODELS="digital-art-4x photo-4x" PRECISION=auto stream.sh
# The machine is shared: repeat a row (or the whole table) before trusting a difference of
# less than about 15% in time.
source "$(dirname "$0")/common.sh"
sizes="${SIZES:-256x256 1500x1100 4000x3000}"
model_names="${MODELS:-digital-art-4x photo-4x}"
precision="${PRECISION:-auto}"
printf '%-10s %-15s %-8s %10s %10s %6s %8s %8s %8s\n' size model mode "GFLOP run" "needed" ratio "GFLOP/s" "wall s" "peak MB"
for size in $sizes; do
  in="$work/stream-$size.png"
  [ -e "$in" ] || convert rose: -resize "$size!" "$in"
  for model in $model_names; do
    [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
    for mode in streamed tiled; do
      extra=(--stream)
      [ "$mode" = tiled ] && extra=(--tile)
      log="$work/stream-$size-$model-$mode.log"
      /usr/bin/time -f 'wall %e peak %M' "$ours" -v -i "$in" -o "$work/stream-out.png" -n "$model" -m "$models" \
        -p "$precision" "${extra[@]}" >"$log" 2>&1
      ran=$(sed -n 's/^engine: model runs \([0-9.]*\) GFLOP in .*(\([0-9.]*\) GFLOP\/s)$/\1 \2/p' "$log" | tail -1)
      needed=$(sed -n 's/^engine: the image needs \([0-9.]*\) GFLOP$/\1/p' "$log" | tail -1)
      wall=$(sed -n 's/^wall \([0-9.]*\) peak \([0-9]*\)$/\1 \2/p' "$log" | tail -1)
      set -- $ran $wall
      printf '%-10s %-15s %-8s %10s %10s %6s %8s %8s %8s\n' "$size" "$model" "$mode" "$1" "$needed" \
        "$(echo "scale=2; $1 / $needed" | bc -l)" "$2" "$3" "$(($4 / 1024))"
    done
  done
done
