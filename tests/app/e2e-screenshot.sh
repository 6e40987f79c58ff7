#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program with files on its command line,
# tiles the windows, zooms the active project, shows the toolbox beside it and
# takes a screenshot of the whole screen (there is no window manager, so the
# windows have no title bars of their own). Then starts it again with the
# frames after "--" as a new project, in a small main window, and takes that
# window with its Edit menu open.
# Usage: e2e-screenshot.sh PROGRAM OUT_DIR FILE... -- FRAME...
# Writes OUT_DIR/screenshot.png and OUT_DIR/undo.png.
set -eu
bin=$1
out=$2
shift 2
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    files+=("$1")
    shift
done
[ $# -gt 0 ] && shift
frames=("$@")
. "$(dirname "$0")/e2e-start.sh"
start_program "${files[@]}"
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
kill $pid
wait $pid 2>/dev/null || true
pid=

[ ${#frames[@]} -gt 0 ] || exit 0
# A state of its own, so that the first run's recovery copy is not offered.
export XDG_STATE_HOME="$out/state-undo"
start_program "${frames[@]}"
xdotool windowmove --sync "$wid" 0 0
xdotool windowsize --sync "$wid" 640 360
focus
sleep 2
# The project window fitted to the main window (Window > Tile Vertically),
# then Edit, whose first entry names the Add that made the project.
xdotool key alt+w
sleep 0.5
xdotool key v
sleep 0.5
xdotool key alt+e
sleep 1
import -window root -crop 640x360+0+0 +repage "$out/undo.png"
kill -0 $pid || { echo "program ended early"; exit 1; }
