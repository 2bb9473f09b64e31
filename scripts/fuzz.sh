#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Long fuzzing runs by hand: builds every libFuzzer target with clang (the app's readers in
# app/fuzz, the engine's in engine/fuzz) and runs the chosen ones, one after the other, for
# SECONDS each (default 600). Each target grows its own corpus in $CORVANE_FUZZ_DIR/<target>,
# starting from the committed seeds; crashes land there as crash-* files. Worth keeping: add a
# small, new input that reaches new code to the committed seeds.
#   scripts/fuzz.sh                     every target, 10 minutes each
#   SECONDS_EACH=3600 scripts/fuzz.sh fuzz_png_rows fuzz_exif
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${CORVANE_FUZZ_DIR:-$root/build-fuzz}"
seconds="${SECONDS_EACH:-600}"

configure() {
  local source="$1" binary="$2"
  shift 2
  if [ ! -f "$binary/build.ninja" ]; then
    cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@"
  fi
}
# Every target, by where it is built and where its seeds are.
app_targets=(fuzz_exif fuzz_png_header fuzz_png_rows fuzz_png_chunks fuzz_rewards)
engine_targets=(fuzz_image fuzz_model)
declare -A programs=() seeds=()
for target in "${app_targets[@]}"; do
  programs[$target]="$work/app/$target"
  seeds[$target]="$root/app/fuzz/corpus/$target"
done
for target in "${engine_targets[@]}"; do
  programs[$target]="$work/engine/fuzz/$target"
  seeds[$target]="$root/engine/fuzz/corpus/$target"
done

configure "$root/app/fuzz" "$work/app"
configure "$root/engine" "$work/engine" -DCORVANE_ENGINE_FUZZ=ON
cmake --build "$work/app" -j2
cmake --build "$work/engine" -j2 --target "${engine_targets[@]}"

# The screens' readers take a file: in memory they run twenty times as many inputs.
if [ -d /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${app_targets[@]}" "${engine_targets[@]}")
fi
status=0
for target in "${targets[@]}"; do
  if [ -z "${programs[$target]:-}" ]; then
    echo "unknown fuzz target: $target" >&2
    exit 2
  fi
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  cp -n "${seeds[$target]}"/* "$corpus"/
  echo "== $target for ${seconds}s, corpus $corpus"
  (cd "$corpus/.." && "${programs[$target]}" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=20 -max_len=65536 -artifact_prefix="$work/$target-") || status=1
done
exit $status
