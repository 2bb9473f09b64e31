#!/usr/bin/env bash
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
configure "$root/app/fuzz" "$work/app"
configure "$root/engine" "$work/engine" -DCORVANE_ENGINE_FUZZ=ON
cmake --build "$work/app" -j2
cmake --build "$work/engine" -j2 --target fuzz_image fuzz_model

declare -A programs=(
  [fuzz_exif]="$work/app/fuzz_exif"
  [fuzz_png_header]="$work/app/fuzz_png_header"
  [fuzz_png_rows]="$work/app/fuzz_png_rows"
  [fuzz_png_chunks]="$work/app/fuzz_png_chunks"
  [fuzz_rewards]="$work/app/fuzz_rewards"
  [fuzz_image]="$work/engine/fuzz/fuzz_image"
  [fuzz_model]="$work/engine/fuzz/fuzz_model"
)
declare -A seeds=(
  [fuzz_exif]="$root/app/fuzz/corpus/fuzz_exif"
  [fuzz_png_header]="$root/app/fuzz/corpus/fuzz_png_header"
  [fuzz_png_rows]="$root/app/fuzz/corpus/fuzz_png_rows"
  [fuzz_png_chunks]="$root/app/fuzz/corpus/fuzz_png_chunks"
  [fuzz_rewards]="$root/app/fuzz/corpus/fuzz_rewards"
  [fuzz_image]="$root/engine/fuzz/corpus/fuzz_image"
  [fuzz_model]="$root/engine/fuzz/corpus/fuzz_model"
)

# The screens' readers take a file: in memory they run twenty times as many inputs.
if [ -d /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_exif fuzz_png_header fuzz_png_rows fuzz_png_chunks fuzz_rewards fuzz_image fuzz_model)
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
