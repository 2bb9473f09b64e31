#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the host's tests under Wine, headless, in the build tree's own prefix.
#   wine-test.sh --init PREFIX          creates the prefix afresh (once per test run)
#   wine-test.sh --remove PREFIX        removes it again (it takes several hundred MB)
#   wine-test.sh PREFIX PROGRAM ARG...  runs PROGRAM; its exit code is the test's result
set -u
export WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A screen large enough for the main window at 150 %: Windows clamps a new window to the screen.
size=2048x1536
screen="-screen 0 ${size}x24"

if [ "$1" = "--init" ]; then
    export WINEPREFIX="$2"
    rm -rf "$WINEPREFIX"
    # Every program runs on a virtual desktop of the screen's size, where Wine places, maximises
    # and minimises windows as Windows does. On a bare X display without a window manager, X would
    # have the last word on a window's state (it takes a frameless window's maximisation back).
    xvfb-run -a -s "$screen" sh -c 'wineboot -i &&
        wine reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f &&
        wine reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d "$1" /f &&
        wineserver -w' wine-init "$size"
    exit $?
fi

if [ "$1" = "--remove" ]; then
    WINEPREFIX="$2" wineserver -k 2>/dev/null
    rm -rf "$2"
    exit 0
fi

export WINEPREFIX="$1"
shift
# The Wine server and its desktop process go with the display; the next test starts them anew.
exec xvfb-run -a -s "$screen" sh -c 'wine "$@"; rc=$?; wineserver -k; exit $rc' wine-test "$@"
