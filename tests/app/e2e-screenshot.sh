#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program with files on its command line,
# tiles the windows, zooms the active project, shows the toolbox beside it and
# takes a screenshot of the whole screen (there is no window manager, so the
# windows have no title bars of their own).
# Usage: e2e-screenshot.sh PROGRAM OUT_DIR FILE...
set -eu
bin=$1
out=$2
shift 2
. "$(dirname "$0")/e2e-start.sh"
start_program "$@"
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
xdotool windowmove --sync "$wid" 0 0
xdotool windowsize --sync "$wid" "$width" "$height"
focus
sleep 2
# Window > Tile Vertically, then the active project at 2:1, then the toolbox.
xdotool key alt+w
sleep 0.5
xdotool key v
sleep 0.5
xdotool key ctrl+equal
xdotool key ctrl+t
tid=$(window_titled 10 Toolbox)
[ -n "$tid" ] || { echo "the toolbox did not appear"; exit 1; }
xdotool windowmove --sync "$tid" $((width * 3 / 4 - 200)) $((height / 2))
# The pointer over the zoomed sheet, so the readout shows a position.
xdotool mousemove 150 160
sleep 2
import -window root "$out/screenshot.png"
kill -0 $pid || { echo "program ended early"; exit 1; }
