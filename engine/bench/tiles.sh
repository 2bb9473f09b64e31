#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tiled against whole: a 200 x 200 photo in 64-pixel tiles and in one tile, largest difference.
source "$(dirname "$0")/common.sh"
in="$work/tiles-200.png"
convert rose: -resize 200x200! "$in"
for model in digital-art-4x photo-4x; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  for precision in fp32 bf16; do
    "$ours" -i "$in" -o "$work/whole.png" -n "$model" -m "$models" -p "$precision" -t 256 2>/dev/null
    "$ours" -i "$in" -o "$work/tiled.png" -n "$model" -m "$models" -p "$precision" -t 64 2>/dev/null
    echo "$model $precision tiled-vs-whole: $("$compare" "$work/tiled.png" "$work/whole.png")"
  done
done
