#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Paired runs of this build's engine against another engine program: the two alternate on the
# same image with the same options, whole process timed, and the ratio of each pair (other /
# ours: above 1 is faster) is reported as its median and range, so that a shared machine's drift
# cancels out of the comparison; with each engine's model time (-v), the median of its runs.
#
# Usage: engine/bench/paired.sh OTHER_ENGINE [RUNS]
#   MODELS="digital-art-4x photo-4x"  PRECISIONS="bf16 fp32"  SIZE=256x256  CPUS=4-7
#   OURS_OPTIONS="..."  OTHER_OPTIONS="..."  (added to each side's command line, e.g. --no-fold
#   with OTHER_ENGINE set to this build's engine compares the fold with the unfolded graph)
# RUNS pairs per case (default 11). CPUS pins both engines with taskset (empty: not pinned).
source "$(dirname "$0")/common.sh"

other="${1:?usage: paired.sh OTHER_ENGINE [RUNS]}"
runs="${2:-11}"
[ -x "$other" ] || { echo "not a program: $other" >&2; exit 2; }
model_names="${MODELS:-digital-art-4x}"
precisions="${PRECISIONS:-bf16 fp32}"
size="${SIZE:-256x256}"
cpus="${CPUS-4-7}"
in="$work/paired-$size.png"
[ -e "$in" ] || convert rose: -resize "$size!" "$in"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# Wall seconds of one run (to the microsecond: /usr/bin/time's hundredths are 2% of a small
# image's run); its -v lines stay in $1.
timed() {
  local log="$1" start end
  shift
  start=$EPOCHREALTIME
  "${pin[@]}" "$@" -v >/dev/null 2>"$log" || return 1
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "GFLOP seconds" of the model's run in a -v log.
model_time() { sed -n 's/^engine: model runs \([0-9.]*\) GFLOP in \([0-9.]*\) s.*/\1 \2/p' "$1" | tail -1; }
# The model's work and median time over a list of "GFLOP seconds" lines, and its rate.
model_rate() { awk '{ print $2 }' "$1" | median | awk -v g="$(head -1 "$1" | cut -d' ' -f1)" \
  '{ printf "%.1f GFLOP, median model time %.3f s (%.0f GFLOP/s)", g, $1, g / $1 }'; }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, pinned to ${cpus:-none}, $runs pairs each, $size"
for model in $model_names; do
  [ -e "$models/$model.param" ] || { echo "$model: model files missing, skipped"; continue; }
  for precision in $precisions; do
    ratios="$work/paired-ratios.txt"
    : >"$ratios"
    ours_times=() other_times=()
    : >"$work/paired-ours-model.txt"
    : >"$work/paired-other-model.txt"
    for ((i = 0; i < runs; i++)); do
      args=(-i "$in" -m "$models" -n "$model" -s 4 -p "$precision")
      # shellcheck disable=SC2086 # options are words
      t_other=$(timed "$work/paired-other.log" "$other" "${args[@]}" -o "$work/paired-other.png" ${OTHER_OPTIONS:-}) ||
        { echo "$model $precision: the other engine failed"; continue 2; }
      # shellcheck disable=SC2086
      t_ours=$(timed "$work/paired-ours.log" "$ours" "${args[@]}" -o "$work/paired-ours.png" ${OURS_OPTIONS:-}) ||
        { echo "$model $precision: this engine failed"; continue 2; }
      other_times+=("$t_other")
      ours_times+=("$t_ours")
      echo "$t_other / $t_ours" | bc -l >>"$ratios"
      model_time "$work/paired-ours.log" >>"$work/paired-ours-model.txt"
      model_time "$work/paired-other.log" >>"$work/paired-other-model.txt"
    done
    printf '%s %s: ratio %.3f (min %.3f, max %.3f); wall ours %.2f s, other %.2f s (medians)\n' "$model" "$precision" \
      "$(median <"$ratios")" "$(sort -g "$ratios" | head -1)" "$(sort -g "$ratios" | tail -1)" \
      "$(printf '%s\n' "${ours_times[@]}" | median)" "$(printf '%s\n' "${other_times[@]}" | median)"
    echo "  ours:  $(model_rate "$work/paired-ours-model.txt")"
    echo "  other: $(model_rate "$work/paired-other-model.txt")"
  done
done
