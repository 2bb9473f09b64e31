#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the int8 ranges of the shipped models on the generated calibration pictures
# (engine/src/int8/calibrationimages.cpp) and writes them to assets/models/<model>.int8, which
# are committed and installed beside the models. Run it again when a model's weights change:
# the engine refuses ranges measured with other weights.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
models="$build/bin/assets/models"
# Waiting OpenMP threads sleep, as in the engine: spinning ones slow a busy machine down many
# times. The ranges do not depend on the number of threads.
export OMP_WAIT_POLICY=passive GOMP_SPINCOUNT=3000
for model in digital-art-4x photo-4x; do
  "$build/bin/corvane-calibrate" "$models/$model.param" "$models/$model.bin" "$root/assets/models/$model.int8"
  echo "assets/models/$model.int8"
done
