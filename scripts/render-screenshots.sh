#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the screens in their interesting states under a virtual display and saves the
# screenshots (default: docs/screenshots).
# Usage: render-screenshots.sh [OUTPUT_FOLDER [all]]   ("all" adds a few states only worth a look)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out=${1:-$root/docs/screenshots}
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/corvane-screenshots" "$out" "${@:2}"
