#!/usr/bin/env bash
# Runs inside xvfb-run, from OUT_DIR/work (the folder the program is started
# from), with "Save desktop on exit" on in the settings:
#   exit-cancel FILE...  starts with FILE..., Ctrl+Q and Cancel in the first
#                        save prompt, then Ctrl+Q and No to every prompt;
#   open FILE            starts with FILE, answers each error box with Enter
#                        and records their number in OUT_DIR/boxes, then Exit;
#   open-dialog NAME     File > Open, types NAME (no folder) and Enter, then Exit.
# The program must still run after the Cancel and end after the Exit; the
# desktop file it writes at the end tells the test which windows were open.
# Usage: e2e-window.sh PROGRAM OUT_DIR SCENARIO ARG...
set -eu
bin=$1
out=$2
scenario=$3
shift 3
. "$(dirname "$0")/e2e-start.sh"
cd "$out/work"

case $scenario in
exit-cancel)
    start_program "$@"
    sleep 2
    focus
    xdotool key ctrl+q
    in_window Confirm key Escape
    kill -0 $pid 2>/dev/null || { echo "the program ended on Cancel"; exit 1; }
    focus
    xdotool key ctrl+q
    while id=$(xdotool search --onlyvisible --name '^Confirm$' | head -n 1) && [ -n "$id" ]; do
        focus "$id"
        xdotool key alt+n
        sleep 1
    done
    wait_for_end
    ;;
open)
    start_program "$@"
    sleep 2
    answer_error_boxes 1
    focus
    xdotool key ctrl+q
    wait_for_end
    ;;
open-dialog)
    start_program
    sleep 1
    focus
    xdotool key ctrl+o
    # The dialog's file name field has the focus.
    in_window Open type --delay 20 "$1"
    xdotool key Return
    sleep 2
    if xdotool search --onlyvisible --name '^Open$' >/dev/null; then
        echo "the Open dialog did not take $1 from where it started"
        exit 1
    fi
    focus
    xdotool key ctrl+q
    wait_for_end
    ;;
esac
