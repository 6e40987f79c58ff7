#!/usr/bin/env bash
# Runs inside xvfb-run: for each bitmap in turn, File > Import through the open
# dialog, OK in the import panel, then Ctrl+S. Writes one line per bitmap to
# OUT_DIR/saves: the bitmap and "dialog" when a Save dialog came up (it is then
# cancelled with Esc), or "none".
# Usage: e2e-import-save.sh PROGRAM OUT_DIR BITMAP...
set -eu
bin=$1
out=$2
shift 2
. "$(dirname "$0")/e2e-start.sh"
start_program
focus
sleep 1
: >"$out/saves"
for bitmap in "$@"; do
    xdotool key ctrl+i
    # The dialog's file name field has the focus.
    in_window 'Import tiled bitmap' type --delay 20 "$bitmap"
    xdotool key Return
    sleep 1
    focus
    # The import panel's OK.
    xdotool key alt+o
    sleep 1
    xdotool key ctrl+s
    sleep 2
    if sid=$(xdotool search --onlyvisible --name '^Save$' | head -n 1) && [ -n "$sid" ]; then
        echo "$bitmap dialog" >>"$out/saves"
        focus "$sid"
        xdotool key Escape
        sleep 1
    else
        echo "$bitmap none" >>"$out/saves"
    fi
    focus
done
kill -0 $pid || { echo "program ended early"; exit 1; }
