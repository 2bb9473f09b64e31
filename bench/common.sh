# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts here: where the programs are, and a fresh home and temporary
# folder of the run's own (removed at the end), so the engine is installed anew and nothing of
# another program on the machine, nor of the user's own folders, is met.
root="$(cd "$(dirname "${BASH_SOURCE[1]}")/.." && pwd)"
bin="${CORVANE_BUILD_DIR:-$root/build}/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TMPDIR="$work/tmp"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DOWNLOAD_DIR
mkdir -p "$HOME" "$TMPDIR"
