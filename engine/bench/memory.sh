#!/usr/bin/env bash
# Peak memory of a 4x run on an 8000 x 8000 input with a synthetic tiny model (one
# convolution to 48 channels and a 4x pixel shuffle): the 32000 x 32000 result is written
# band by band, so memory follows the tile size times the width, not the image area.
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
[ -e "$d/in-8000.png" ] || convert -size 8000x8000 gradient:'#204080'-'#f0a030' -depth 8 "$d/in-8000.png"
/usr/bin/time -v "$ours" -i "$d/in-8000.png" -o "$d/out-32000.png" -n tiny-4x -m "$d/models" -v 2>"$d/time.log" >/dev/null
grep -E "engine: 8000|Maximum resident|Elapsed" "$d/time.log"
file "$d/out-32000.png"
rm -f "$d/out-32000.png"
