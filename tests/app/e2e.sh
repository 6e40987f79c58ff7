#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program, opens a project with New, asks for
# "Get form image" through the File menu, and records the main window's geometry.
set -eu
bin=$1
out=$2
. "$(dirname "$0")/e2e-start.sh"
start_program
focus
sleep 1
xdotool key ctrl+n
sleep 1
xdotool key alt+f
sleep 0.5
xdotool key Up Return
sleep 3
xdotool getwindowgeometry --shell "$wid" >"$out/geometry"
kill -0 $pid || { echo "program ended early"; exit 1; }
