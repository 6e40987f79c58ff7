#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program, opens a project with New, asks for
# "Get form image" through the File menu, and records the main window's geometry.
set -eu
bin=$1
out=$2
export XDG_CONFIG_HOME="$out/config"
export XDG_STATE_HOME="$out/state"
"$bin" >"$out/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mozek version 2.00$' | head -n 1)
[ -n "$wid" ] || { echo "main window did not appear"; exit 1; }
xdotool windowfocus --sync "$wid" || true
sleep 1
xdotool key ctrl+n
sleep 1
xdotool key alt+f
sleep 0.5
xdotool key Up Return
sleep 3
xdotool getwindowgeometry --shell "$wid" >"$out/geometry"
kill -0 $pid || { echo "program ended early"; exit 1; }
