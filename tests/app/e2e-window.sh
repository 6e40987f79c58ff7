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

# Waits for a window titled $1 and sends it the keys that follow.
answer() {
    local title=$1 id
    shift
    id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
    [ -n "$id" ] || { echo "no window \"$title\""; exit 1; }
    xdotool windowfocus --sync "$id" || true
    sleep 0.5
    xdotool key "$@"
    sleep 1
}

wait_for_end() {
    for _ in $(seq 1 50); do
        kill -0 $pid 2>/dev/null || return 0
        sleep 0.2
    done
    echo "the program did not end"
    exit 1
}

case $scenario in
exit-cancel)
    start_program "$@"
    sleep 2
    xdotool windowfocus --sync "$wid" || true
    xdotool key ctrl+q
    answer Confirm Escape
    kill -0 $pid 2>/dev/null || { echo "the program ended on Cancel"; exit 1; }
    xdotool windowfocus --sync "$wid" || true
    xdotool key ctrl+q
    while id=$(xdotool search --onlyvisible --name '^Confirm$' | head -n 1) && [ -n "$id" ]; do
        xdotool windowfocus --sync "$id" || true
        xdotool key alt+n
        sleep 1
    done
    wait_for_end
    ;;
open)
    start_program "$@"
    sleep 2
    boxes=0
    while id=$(xdotool search --onlyvisible --name '^Mozek 2.0$' | head -n 1) && [ -n "$id" ]; do
        boxes=$((boxes + 1))
        [ $boxes -le 5 ] || { echo "the error boxes do not end"; exit 1; }
        xdotool windowfocus --sync "$id" || true
        xdotool key Return
        sleep 1
    done
    echo "$boxes" >"$out/boxes"
    xdotool windowfocus --sync "$wid" || true
    xdotool key ctrl+q
    wait_for_end
    ;;
open-dialog)
    start_program
    sleep 1
    xdotool windowfocus --sync "$wid" || true
    xdotool key ctrl+o
    id=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open$' | head -n 1)
    [ -n "$id" ] || { echo "the Open dialog did not appear"; exit 1; }
    xdotool windowfocus --sync "$id" || true
    sleep 0.5
    # The dialog's file name field has the focus.
    xdotool type --delay 20 "$1"
    xdotool key Return
    sleep 2
    if xdotool search --onlyvisible --name '^Open$' >/dev/null; then
        echo "the Open dialog did not take $1 from where it started"
        exit 1
    fi
    xdotool windowfocus --sync "$wid" || true
    xdotool key ctrl+q
    wait_for_end
    ;;
esac
