# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the engine benchmarks: where things are, and small helpers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
bin="$build/bin"
ours="$bin/corvane-engine"
compare="$bin/corvane-imagecompare"
peak="$bin/corvane-engine-peak"
reference="${CORVANE_REFERENCE_ENGINE:-$bin/reference/realesrgan-ncnn-vulkan}"
work="${CORVANE_BENCH_DIR:-/tmp/corvane-engine-bench}"
# The reference insists on a model folder named "models".
models="$work/models"
mkdir -p "$work" "$models"
for f in "$bin"/assets/models/*.param "$bin"/assets/models/*.bin "$bin"/assets/models/*.int8; do
  [ -e "$f" ] && cp -u "$f" "$models/"
done

# The five small test images: a photo, line art, a dark low-contrast photo, a flat-colour
# graphic and one with alpha. Made with ImageMagick's built-in images, so nothing is fetched.
make_images() {
  local size="${1:-64}" d="$work/images-$1"
  mkdir -p "$d"
  convert rose: -resize "${size}x${size}!" "$d/photo.png"
  convert logo: -crop 240x240+110+50 +repage -resize "${size}x${size}!" "$d/lineart.png"
  convert rose: -resize "${size}x${size}!" +level 4%,28% "$d/dark.png"
  convert -size "${size}x${size}" xc:'#2a5caa' -fill '#f2c22e' -draw "circle $((size/2)),$((size/2)) $((size/2)),$((size/6))" \
    -fill '#2ea44f' -draw "rectangle $((size/16)),$((size*5/8)) $((size*7/16)),$((size*15/16))" "$d/flat.png"
  convert -size "${size}x${size}" xc:none -fill 'rgba(224,64,64,1)' -draw "circle $((size/2)),$((size/2)) $((size/2)),$((size/8))" \
    -fill 'rgba(40,90,200,0.5)' -draw "rectangle 0,0 $((size/2)),$((size/3))" "$d/alpha.png"
  echo "$d"
}

# Seconds of wall time of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
