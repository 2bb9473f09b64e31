#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds (installing what is missing) and starts the app.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
exec "${CORVANE_BUILD_DIR:-$root/build}/bin/CorvaneImageUpscaler" "$@"
