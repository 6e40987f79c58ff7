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
boxes=0
while bid=$(xdotool search --onlyvisible --name '^Mozek 2.0$' | head -n 1) && [ -n "$bid" ]; do
    boxes=$((boxes + 1))
    [ $boxes -le 5 ] || { echo "the error boxes do not end"; exit 1; }
    xdotool windowfocus --sync "$bid" || true
    xdotool key Return
    sleep 2
done
echo "$boxes" >"$out/boxes"
xdotool windowfocus --sync "$wid" || true
xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 1 50); do
    kill -0 $pid 2>/dev/null || exit 0
    sleep 0.2
done
echo "the program did not end on File > Exit"
exit 1
