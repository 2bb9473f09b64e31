#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the time goes, per kind of layer (--profile), beside what single 3x3 convolutions reach
# on this machine in the same run: a model's GFLOP/s only means something against that peak.
#   SIZE=256x256 MODELS="digital-art-4x photo-4x" PRECISIONS="bf16 fp32" profile.sh
# An image of one tile runs whole; a larger one (SIZE=1500x1100) runs streamed, as users' photos
# do. The machine is shared: repeat before trusting a difference of less than about 15%.
source "$(dirname "$0")/common.sh"
size="${SIZE:-256x256}"
model_names="${MODELS:-digital-art-4x photo-4x}"
precisions="${PRECISIONS:-bf16 fp32}"
in="$work/profile-$size.png"
[ -e "$in" ] || convert rose: -resize "$size!" "$in"
echo "single convolutions, channels-last (what the model's layers use):"
"$peak" conv | grep -E '^conv .* nhwc ' | sed 's/^/  /'
for model in $model_names; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  for precision in $precisions; do
    log="$work/profile-$size-$model-$precision.log"
    "$ours" -v --profile -i "$in" -o "$work/profile-out.png" -n "$model" -m "$models" -p "$precision" >"$log" 2>&1 ||
      { echo "$model $precision: failed (see $log)"; continue; }
    echo
    echo "$model, $precision, $size: $(sed -n 's/^engine: model runs //p' "$log" | tail -1)"
    sed -n 's/^profile: /  /p' "$log"
  done
done
