#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds (installing what is missing) and runs every test. Needs no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${CORVANE_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"
