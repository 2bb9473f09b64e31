#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares this build's engine with another engine program byte for byte, over images and
# options that take every way the engine runs an image: whole (with and without the tail in
# bands), streamed (also with a set band height), odd sizes, alpha, forced tiles, an explicit
# tile size and tta; both models, fp32 and bf16. The -v and --profile lines of a few cases are
# compared too, with the times and rates masked out.
#
# Usage: [OURS_OPTIONS=...] engine/bench/identical.sh OTHER_ENGINE [--quick] [PATTERN]
#   --quick  leaves out the two large images (about two thirds of the time)
#   PATTERN  runs only the cases whose name contains it
#   OURS_OPTIONS  options for this build's engine only (e.g. "--conv direct", which the other
#                 engine may not know)
# Exit code 0 when every output and every masked log is the same.
source "$(dirname "$0")/common.sh"

other="${1:?usage: identical.sh OTHER_ENGINE [--quick] [PATTERN]}"
shift
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
pattern="${1:-}"
[ -x "$other" ] || { echo "not a program: $other" >&2; exit 2; }

d="$work/identical"
rm -rf "$d"
mkdir -p "$d/in" "$d/ours" "$d/other"
rose() { convert rose: -resize "$1!" "$d/in/$2"; }
# Colour from the rose, alpha from a top-to-bottom ramp with a transparent dot.
alpha() {
  convert rose: -resize "$1!" \( -size "$1" gradient: -fill black -draw "circle 8,8 8,2" \) \
    -alpha off -compose copy_opacity -composite "$d/in/$2"
}
rose 64x64 r64.png
rose 256x256 r256.png
rose 333x97 r333x97.png
rose 48x40 r48x40.png
rose 1100x40 r1100x40.png
alpha 96x96 a96.png
alpha 1030x37 a1030x37.png
if [ "$quick" = 0 ]; then
  rose 700x500 r700x500.png
  rose 1500x300 r1500x300.png
fi

# name|input|options
cases=(
  "whole-64|r64.png|"
  "whole-256|r256.png|"
  "odd-333x97|r333x97.png|"
  "alpha-96|a96.png|"
  "stream-1100x40|r1100x40.png|"
  "stream-band2|r1100x40.png|--band 2"
  "stream-alpha-1030x37|a1030x37.png|"
  "tiles-forced|r1100x40.png|--tile"
  "tiles-64|r333x97.png|-t 64"
  "tiles-alpha-48|a96.png|-t 48"
  "tta|r48x40.png|-x"
)
if [ "$quick" = 0 ]; then
  cases+=("whole-700x500|r700x500.png|" "stream-1500x300|r1500x300.png|")
fi
# Cases whose -v and --profile lines are compared as well (with digital-art-4x in bf16).
logged=" whole-64 stream-1100x40 tiles-64 tta "

# Times, rates and shares vary from run to run; the rest of each line must not. Profile lines
# keep the kind, the call count and the GFLOP column, and are sorted (their order is by time).
mask() {
  grep -v '%$' "$1" | sed -E 's/[0-9]+\.[0-9]+ s\b/T s/g; s/\([0-9]+ GFLOP\/s\)/(R GFLOP\/s)/' |
    awk '/^profile:/ { print substr($0, 1, 43) substr($0, 61, 10); next } { print }' | sort
}

failed=0
total=0
for model in digital-art-4x photo-4x; do
  for precision in fp32 bf16; do
    for entry in "${cases[@]}"; do
      IFS='|' read -r name input options <<<"$entry"
      id="$name-$model-$precision"
      [[ -z "$pattern" || "$id" == *"$pattern"* ]] || continue
      # shellcheck disable=SC2086 # options are words
      args=(-i "$d/in/$input" -m "$models" -n "$model" -s 4 -p "$precision" $options)
      verbose=()
      if [[ "$logged" == *" $name "* && "$model" == digital-art-4x && "$precision" == bf16 ]]; then
        verbose=(-v --profile)
      fi
      total=$((total + 1))
      "$other" "${args[@]}" "${verbose[@]}" -o "$d/other/$id.png" 2>"$d/other/$id.log" || {
        echo "FAIL $id: the other engine failed: $(tail -1 "$d/other/$id.log")"
        failed=$((failed + 1))
        continue
      }
      # shellcheck disable=SC2086 # options are words
      "$ours" "${args[@]}" ${OURS_OPTIONS:-} "${verbose[@]}" -o "$d/ours/$id.png" 2>"$d/ours/$id.log" || {
        echo "FAIL $id: this engine failed: $(tail -1 "$d/ours/$id.log")"
        failed=$((failed + 1))
        continue
      }
      if ! cmp -s "$d/other/$id.png" "$d/ours/$id.png"; then
        echo "FAIL $id: outputs differ"
        failed=$((failed + 1))
      elif [ ${#verbose[@]} -gt 0 ] && ! diff <(mask "$d/other/$id.log") <(mask "$d/ours/$id.log") \
        >"$d/$id.logdiff"; then
        echo "FAIL $id: -v/--profile lines differ (see $d/$id.logdiff)"
        failed=$((failed + 1))
      else
        echo "same $id${verbose:+ (and its -v/--profile lines)}"
      fi
    done
  done
done
echo "$((total - failed)) of $total cases identical; outputs and logs in $d"
[ "$failed" = 0 ]
