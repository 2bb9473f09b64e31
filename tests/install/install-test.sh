#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a throwaway prefix and checks what a desktop user gets from it: the
# desktop entry passes desktop-file-validate, the icon is there in every hicolor size, and the
# installed programs find their assets (a real upscale with the installed corvane-upscale).
set -euo pipefail
build_dir=$1
id=com.corvane.ImageUpscaler

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

for program in CorvaneImageUpscaler corvane-upscale; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ -f "$prefix/share/corvane-image-upscaler/assets/engine-manifest.txt" ] || fail "assets are not installed"

desktop=$prefix/share/applications/$id.desktop
[ -f "$desktop" ] || fail "$id.desktop is not installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
grep -qx 'Exec=CorvaneImageUpscaler %F' "$desktop" || fail "Exec does not take files"
grep -qx 'MimeType=image/png;image/jpeg;image/webp;' "$desktop" || fail "MimeType"
grep -qx "Icon=$id" "$desktop" || fail "Icon"

# Each PNG icon at its size: width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "${size}x${size} icon is $(png_size "$icon")"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

# The installed programs have no assets beside them: they must find the installed ones.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
# Qt's own options stay Qt's: the parser would refuse an unknown -platform.
"$prefix/bin/CorvaneImageUpscaler" -platform offscreen --version | grep -q CorvaneImageUpscaler || fail "CorvaneImageUpscaler --version"
convert -size 8x6 xc:'#3080c0' "$work/tiny.png"
"$prefix/bin/corvane-upscale" --scale 2 --output "$work/out" "$work/tiny.png" 2>"$work/progress.txt" \
  || { cat "$work/progress.txt" >&2; fail "the installed corvane-upscale could not upscale"; }
[ -f "$work/out/tiny_digital-art-4x_2x.png" ] || fail "no result file"
[ "$(png_size "$work/out/tiny_digital-art-4x_2x.png")" = "16x12" ] || fail "result has the wrong size"
echo "install layout OK under $prefix"
