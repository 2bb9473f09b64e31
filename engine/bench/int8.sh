#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# int8 against fp32, with both models.
#
#   engine/bench/int8.sh quality [ISA...]
#     PSNR over RGB of int8 against this build's fp32 (and the largest difference) on ten
#     images of different kinds, none of them a calibration picture; with each ISA cap given
#     (native: none; AVX2_VNNI or AVX2: what an AVX2 PC runs, via DNNL_MAX_CPU_ISA). Also
#     writes crops of a smooth gradient and of flat areas, fp32 beside int8 and enlarged four
#     times more without smoothing, to look at for banding.
#   engine/bench/int8.sh speed OTHER_ENGINE [RUNS]
#     Paired runs, whole process (wall time): int8 and fp32 of this build and fp32 of
#     OTHER_ENGINE, one after another, RUNS rounds (default 3), for 256 x 256 with both models
#     and 1500 x 1100 with photo-4x, natively and with DNNL_MAX_CPU_ISA=AVX2_VNNI and AVX2 (ISAS
#     sets the list).
#     Medians, the range, and the median of each round's ratio.
#
# CORES (default 8-11) pins every run with taskset; SIZE (default 256) sets the quality
# images' side.
source "$(dirname "$0")/common.sh"

cores="${CORES:-8-11}"
ours_models="$bin/assets/models"
mode="${1:?usage: int8.sh quality [ISA...] | int8.sh speed OTHER_ENGINE [RUNS]}"
shift

# Runs the engine with an ISA cap (native: none).
engine() {
  local isa="$1"
  shift
  if [ "$isa" = native ]; then
    taskset -c "$cores" "$@"
  else
    DNNL_MAX_CPU_ISA="$isa" taskset -c "$cores" "$@"
  fi
}

quality_images() {
  local s="$1" d="$work/int8-$1"
  mkdir -p "$d"
  convert rose: -resize "${s}x${s}!" "$d/photo.png"
  convert -seed 7 -size "${s}x${s}" plasma:fractal -blur 0x1 "$d/plasma.png"
  convert granite: -resize "${s}x${s}!" "$d/texture.png"
  convert wizard: -resize "${s}x${s}!" "$d/illustration.png"
  convert logo: -crop 240x240+110+50 +repage -resize "${s}x${s}!" "$d/lineart.png"
  convert -size "${s}x${s}" xc:'#2a5caa' -fill '#f2c22e' -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),$((s / 6))" \
    -fill '#2ea44f' -draw "rectangle $((s / 16)),$((s * 5 / 8)) $((s * 7 / 16)),$((s * 15 / 16))" "$d/flat.png"
  convert netscape: -resize "${s}x${s}!" "$d/palette.png"
  convert -size "${s}x$((s / 2))" gradient:'#102040-#f0e0c0' \
    \( -size "${s}x$((s / 2))" radial-gradient:'#ffffff-#203060' \) -append "$d/gradient.png"
  convert rose: -resize "${s}x${s}!" +level 4%,28% "$d/dark.png"
  convert -size "${s}x${s}" xc:none -fill 'rgba(224,64,64,1)' -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),$((s / 8))" \
    -fill 'rgba(40,90,200,0.5)' -draw "rectangle 0,0 $((s / 2)),$((s / 3))" "$d/alpha.png"
  echo "$d"
}

quality() {
  local isas=("$@")
  [ ${#isas[@]} -gt 0 ] || isas=(native AVX2_VNNI AVX2)
  local size="${SIZE:-256}" d
  d=$(quality_images "$size")
  local images=(photo plasma texture illustration lineart flat palette gradient dark alpha)
  for model in digital-art-4x photo-4x; do
    printf '%s, PSNR of int8 against fp32 in dB (largest difference of 255)\n' "$model"
    printf '  %-13s' image
    for isa in "${isas[@]}"; do printf ' %-14s' "$isa"; done
    echo
    for image in "${images[@]}"; do
      local in="$d/$image.png" ref="$d/$image-$model-fp32.png"
      engine native "$ours" -i "$in" -o "$ref" -n "$model" -m "$ours_models" -p fp32 2>/dev/null
      printf '  %-13s' "$image"
      for isa in "${isas[@]}"; do
        local out="$d/$image-$model-int8-$isa.png"
        engine "$isa" "$ours" -i "$in" -o "$out" -n "$model" -m "$ours_models" -p int8 2>/dev/null ||
          { printf ' %-14s' failed; continue; }
        printf ' %-14s' "$("$compare" "$out" "$ref" | sed 's/^psnr_rgb=\([0-9.]*\) max_diff=\([0-9]*\).*/\1 (\2)/')"
      done
      echo
    done
    # Banding: the gradients' smooth middle and the flat graphic's circle edge, 4x enlarged.
    local s4=$((size * 4)) crop
    for isa in "${isas[@]}"; do
      crop="$d/crops-$model-$isa.png"
      local box="$((s4 / 4))x$((s4 / 4))"
      # Each crop in parentheses of its own: a -crop applies to every image read so far.
      convert \( "$d/gradient-$model-fp32.png" "$d/gradient-$model-int8-$isa.png" +append \
        -crop "$((s4 * 2))x$((s4 / 8))+0+$((s4 / 8))" +repage \) \
        \( \( "$d/gradient-$model-fp32.png" -crop "$box+$((s4 * 3 / 8))+$((s4 * 5 / 8))" +repage \) \
        \( "$d/gradient-$model-int8-$isa.png" -crop "$box+$((s4 * 3 / 8))+$((s4 * 5 / 8))" +repage \) \
        \( "$d/flat-$model-fp32.png" -crop "$box+$((s4 / 2))+$((s4 / 16))" +repage \) \
        \( "$d/flat-$model-int8-$isa.png" -crop "$box+$((s4 / 2))+$((s4 / 16))" +repage \) \
        +append -filter point -resize 200% \) -background gray -append "$crop"
      echo "  crops (fp32 left, int8 right; below: radial gradient, flat area, each fp32 then int8): $crop"
    done
    echo
  done
}

# Wall seconds of one run with an ISA cap.
timed() {
  local isa="$1" envs=()
  shift
  [ "$isa" = native ] || envs=(DNNL_MAX_CPU_ISA="$isa")
  /usr/bin/time -f %e -o "$work/int8-time.txt" env "${envs[@]}" taskset -c "$cores" "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  cat "$work/int8-time.txt"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

speed() {
  local other="${1:?usage: int8.sh speed OTHER_ENGINE [RUNS]}" runs="${2:-3}"
  [ -x "$other" ] || { echo "not a program: $other" >&2; exit 2; }
  local cases=("256x256 digital-art-4x" "256x256 photo-4x" "1500x1100 photo-4x")
  printf '%-10s %-15s %-10s %-28s %-28s %-28s %s\n' size model isa "int8 median (range) s" \
    "fp32 median (range) s" "other fp32 median (range) s" "fp32/int8, other/int8"
  for c in "${cases[@]}"; do
    set -- $c
    local size="$1" model="$2" in="$work/int8-speed-$1.png"
    [ -e "$in" ] || convert rose: -resize "$size!" "$in"
    for isa in ${ISAS:-native AVX2_VNNI AVX2}; do
      local t8=() t32=() to=() r32=() ro=()
      for ((i = 0; i < runs; i++)); do
        local a b o out="$work/int8-speed-out.png"
        a=$(timed "$isa" "$ours" -i "$in" -o "$out" -n "$model" -m "$ours_models" -p int8)
        b=$(timed "$isa" "$ours" -i "$in" -o "$out" -n "$model" -m "$ours_models" -p fp32)
        o=$(timed "$isa" "$other" -i "$in" -o "$out" -n "$model" -m "$ours_models" -p fp32)
        t8+=("$a") t32+=("$b") to+=("$o")
        r32+=("$(echo "$b / $a" | bc -l)") ro+=("$(echo "$o / $a" | bc -l)")
      done
      summary() { printf '%s (%s-%s)' "$(printf '%s\n' "$@" | median)" "$(printf '%s\n' "$@" | sort -g | head -1)" "$(printf '%s\n' "$@" | sort -g | tail -1)"; }
      printf '%-10s %-15s %-10s %-28s %-28s %-28s %.2fx, %.2fx\n' "$size" "$model" "$isa" "$(summary "${t8[@]}")" \
        "$(summary "${t32[@]}")" "$(summary "${to[@]}")" "$(printf '%s\n' "${r32[@]}" | median)" \
        "$(printf '%s\n' "${ro[@]}" | median)"
    done
  done
}

case "$mode" in
quality) quality "$@" ;;
speed) speed "$@" ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
