#!/usr/bin/env bash
# One run of each program on the same 256 x 256 photo with each model, the GFLOP/s ours
# reaches, and the machine's oneDNN peak (large matrix multiplications) measured in this run.
# The reference takes over a minute per model: run this in the background.
source "$(dirname "$0")/common.sh"
size="${1:-256}"
in="$work/speed-$size.png"
convert rose: -resize "${size}x${size}!" "$in"
"$peak"
for model in digital-art-4x photo-4x; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  ref=$(seconds "$reference" -i "$in" -o "$work/speed-ref.png" -n "$model" -m "$models" -s 4)
  for precision in fp32 bf16; do
    log="$work/speed-$model-$precision.log"
    start=$(date +%s.%N)
    "$ours" -i "$in" -o "$work/speed-ours.png" -n "$model" -m "$models" -p "$precision" -v 2>"$log" >/dev/null || { echo "$model $precision: failed"; continue; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    printf '%s %s: ours %.2f s, reference %.1f s, ratio %.1fx; %s\n' "$model" "$precision" "$t" "$ref" \
      "$(echo "$ref / $t" | bc -l)" "$(grep 'model runs' "$log" | sed 's/^engine: //')"
  done
done
