#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program on the desktop file already in
# OUT_DIR/state, answers each error box of the restore with Enter and records
# how many there were in OUT_DIR/boxes, then ends the program with File > Exit,
# which writes the desktop file again.
# Usage: e2e-desktop.sh PROGRAM OUT_DIR
set -eu
bin=$1
out=$2
. "$(dirname "$0")/e2e-start.sh"
start_program
sleep 2
answer_error_boxes 2
focus
xdotool key alt+f
sleep 0.5
xdotool key x
wait_for_end "on File > Exit"
