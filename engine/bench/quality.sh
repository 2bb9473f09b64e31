#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Same result as the reference, and bf16 against fp32: the five small images with each model.
# PSNR over RGB; pixels the reference wrapped (255 where ours is near 0) are counted and left out.
# Usage: engine/bench/quality.sh [size]   (default 64: the reference takes ~10 s per image)
source "$(dirname "$0")/common.sh"
dir=$(make_images "${1:-64}")
for model in digital-art-4x photo-4x; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  for image in photo lineart dark flat alpha; do
    in="$dir/$image.png"
    "$ours" -i "$in" -o "$dir/$image-$model-fp32.png" -n "$model" -m "$models" -p fp32 2>/dev/null
    "$ours" -i "$in" -o "$dir/$image-$model-auto.png" -n "$model" -m "$models" 2>/dev/null
    "$reference" -i "$in" -o "$dir/$image-$model-ref.png" -n "$model" -m "$models" -s 4 >/dev/null 2>&1
    echo "$model $image fp32-vs-reference: $("$compare" "$dir/$image-$model-fp32.png" "$dir/$image-$model-ref.png")"
    echo "$model $image auto-vs-reference: $("$compare" "$dir/$image-$model-auto.png" "$dir/$image-$model-ref.png")"
    echo "$model $image auto-vs-fp32:      $("$compare" "$dir/$image-$model-auto.png" "$dir/$image-$model-fp32.png")"
  done
done
