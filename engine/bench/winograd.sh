#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Winograd convolution in fp32: first its agreement with direct convolution (PSNR of this
# build's default against its own --conv direct, both models, the five small test images at
# two sizes), then its speed against another engine program (the engine before Winograd):
# paired runs, the two programs alternating, whole process (wall time), -p fp32, pinned to
# CORES; for each case the median of the ratios other / ours with the lowest and highest. The
# same cases run again with both programs capped to AVX2 (DNNL_MAX_CPU_ISA=AVX2, what a PC
# without AVX-512 runs).
#
# Usage: CORES=0-3 RUNS=5 engine/bench/winograd.sh OTHER_ENGINE [speed|accuracy]
source "$(dirname "$0")/common.sh"

other="${1:?usage: winograd.sh OTHER_ENGINE [speed|accuracy]}"
what="${2:-all}"
cores="${CORES:-0-3}"
runs="${RUNS:-5}"
[ -x "$other" ] || { echo "not a program: $other" >&2; exit 2; }
d="$work/winograd"
mkdir -p "$d"

if [ "$what" != speed ]; then
  for size in 64 256; do
    images="$(make_images "$size")"
    for model in digital-art-4x photo-4x; do
      line="$model, ${size} x ${size}, Winograd against direct:"
      for image in "$images"/*.png; do
        name="$(basename "$image" .png)"
        taskset -c "$cores" "$ours" -i "$image" -o "$d/wino.png" -n "$model" -m "$models" -p fp32 2>/dev/null
        taskset -c "$cores" "$ours" -i "$image" -o "$d/direct.png" -n "$model" -m "$models" -p fp32 \
          --conv direct 2>/dev/null
        line+=" $name $("$compare" "$d/wino.png" "$d/direct.png" | sed -E 's/^psnr_rgb=([^ ]+) max_diff=([^ ]+).*/\1 dB (max \2)/')"
      done
      echo "$line"
    done
  done
fi

[ "$what" = accuracy ] && exit 0

convert rose: -resize "256x256!" "$d/in-256.png"
convert rose: -resize "1500x1100!" "$d/in-1500x1100.png"
# Seconds of wall time of one run.
wall() {
  /usr/bin/time -f "%e" -o "$d/time.txt" taskset -c "$cores" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  cat "$d/time.txt"
}
for isa in "" AVX2; do
  for entry in "digital-art-4x 256" "photo-4x 256" "photo-4x 1500x1100"; do
    read -r model size <<<"$entry"
    in="$d/in-$size.png"
    ratios=()
    for ((run = 0; run < runs; ++run)); do
      args=(-i "$in" -o "$d/out.png" -n "$model" -m "$models" -p fp32)
      theirs=$(DNNL_MAX_CPU_ISA="${isa:-ALL}" wall "$other" "${args[@]}")
      mine=$(DNNL_MAX_CPU_ISA="${isa:-ALL}" wall "$ours" "${args[@]}")
      ratios+=("$(echo "$theirs / $mine" | bc -l)")
      echo "  $model $size ${isa:-native} run $((run + 1)): other $theirs s, ours $mine s" >&2
    done
    printf '%s\n' "${ratios[@]}" | sort -g | awk -v name="$model $size ${isa:-native}" \
      '{ r[NR] = $1 } END { printf "%s: %.2fx faster (median of %d paired runs, %.2f to %.2f)\n", name, (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), NR, r[1], r[NR] }'
  done
done
