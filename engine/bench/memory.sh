#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of 4x runs with a synthetic tiny model (one convolution to 48 channels and a 4x
# pixel shuffle) on large and extreme shapes: an 8000 x 8000 input, a very wide 999999 x 268
# one, a very tall 268 x 999999 one and an interlaced 16384 x 16384 PNG. The results (up to
# 4 x 10^9 pixels) are written band by band, so memory follows the budgets, not the image.
# Usage: engine/bench/memory.sh [shape...]   (shapes: square wide tall interlaced; default all)
source "$(dirname "$0")/common.sh"
d="$work/memory"
mkdir -p "$d/models"
python3 - "$d/models" <<'PY'
import random, struct, sys
random.seed(1)
out = sys.argv[1]
open(out + "/tiny-4x.param", "w").write(
    "7767517\n3 3\nInput in 0 1 data\n"
    "Convolution conv 1 1 data feat 0=48 1=3 4=1 5=1 6=1296\n"
    "PixelShuffle ps 1 1 feat output 0=4\n")
with open(out + "/tiny-4x.bin", "wb") as f:
    f.write(struct.pack("<I", 0))
    f.write(struct.pack("<1296f", *[random.uniform(-0.2, 0.2) for _ in range(1296)]))
    f.write(struct.pack("<48f", *[random.uniform(0.2, 0.6) for _ in range(48)]))
PY
make="$(dirname "$0")/makepng.py"
input() {
  case "$1" in
    square) [ -e "$d/square.png" ] || convert -size 8000x8000 gradient:'#204080'-'#f0a030' -depth 8 "$d/square.png" ;;
    wide) [ -e "$d/wide.png" ] || python3 "$make" 999999 268 "$d/wide.png" ;;
    tall) [ -e "$d/tall.png" ] || python3 "$make" 268 999999 "$d/tall.png" ;;
    interlaced) [ -e "$d/interlaced.png" ] || python3 "$make" 16384 16384 "$d/interlaced.png" --interlace ;;
  esac
  echo "$d/$1.png"
}
for shape in "${@:-square wide tall interlaced}"; do
  for s in $shape; do
    in=$(input "$s")
    /usr/bin/time -v "$ours" -i "$in" -o "$d/out.png" -n tiny-4x -m "$d/models" -v 2>"$d/time-$s.log" >/dev/null \
      || { echo "$s: failed: $(grep error: "$d/time-$s.log")"; continue; }
    peak=$(awk '/Maximum resident/ {printf "%.0f", $6 / 1024}' "$d/time-$s.log")
    wall=$(awk '/Elapsed/ {print $8}' "$d/time-$s.log")
    echo "$s: $(grep -E 'engine: [0-9]+x[0-9]+' "$d/time-$s.log" | sed 's/^engine: //'); $(grep 'engine: bands' "$d/time-$s.log" | sed 's/^engine: //')"
    echo "$s: peak $peak MiB, $wall (m:s), result $(head -c 24 "$d/out.png" | tail -c 8 | od -An -tu1 | awk '{printf "%d x %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')"
    rm -f "$d/out.png"
  done
done
