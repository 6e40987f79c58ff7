#!/usr/bin/env bash
# Runs inside xvfb-run: the recovery copies of unsaved work, driven by the keys.
# Usage: e2e-recovery.sh PROGRAM OUT_DIR crash|exit FILE...
#  crash: with the files open, adds the frames new0.bmp and new1.bmp to the active
#         project, sorts every list (Environment Options), waits for the copies,
#         kills the program with SIGKILL, starts it again, recovers every copy
#         and saves all, the untitled project as OUT_DIR/untitled.mzk.
#  exit:  discards what the start offers, sorts every list, waits for the
#         copies, saves the active project, waits for its copy to go, and exits
#         normally, answering No for the other.
set -eu
bin=$1
out=$2
mode=$3
shift 3
. "$(dirname "$0")/e2e-start.sh"
copies="$XDG_STATE_HOME/Mozek/recovery"

start() {
    start_program "$@"
    focus
    sleep 2
}

# Waits until the folder holds $1 copies with their records.
wait_copies() {
    for _ in $(seq 1 60); do
        if [ "$(find "$copies" -name '*.mzk' 2>/dev/null | wc -l)" -eq "$1" ] &&
           [ "$(find "$copies" -name '*.info' 2>/dev/null | wc -l)" -eq "$1" ]; then
            return 0
        fi
        sleep 0.5
    done
    echo "expected $1 recovery copies, found: $(ls "$copies" 2>/dev/null | tr '\n' ' ')"
    exit 1
}

main_window() {
    focus
    sleep 0.5
}

sort_all() {
    main_window
    # Window, then the main Tools menu beside it: Environment Options.
    xdotool key alt+w
    sleep 0.5
    xdotool key Right e
    sleep 1
    in_window 'Environment Options' key alt+s
    xdotool key Return
    sleep 1
}

if [ "$mode" = crash ]; then
    start "$@"
    # File › Add...
    xdotool key alt+f
    sleep 0.5
    xdotool key a
    in_window 'Add Bitmaps' key ctrl+a type '"new1.bmp" "new0.bmp"'
    xdotool key Return
    sleep 1
    sort_all
    # Past the quiet time after the last change, so the copies hold it.
    sleep 6
    wait_copies 2
    kill -KILL $pid
    wait $pid 2>/dev/null || true
    pid=
    start
    in_window 'Recover Unsaved Work' key alt+r
    # File › Save All, five down from New (commands added later go below it);
    # the untitled project asks for its name.
    main_window
    xdotool key alt+f
    sleep 0.5
    xdotool key Down Down Down Down Down Return
    in_window Save key ctrl+a type "$out/untitled.mzk"
    xdotool key Return
    sleep 2
else
    start "$@"
    in_window 'Recover Unsaved Work' key alt+d
    sort_all
    wait_copies 2
    main_window
    xdotool key ctrl+s
    wait_copies 1
    # File › Exit; No for the untitled project.
    main_window
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    in_window Confirm key alt+n
    for _ in $(seq 1 30); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.5
    done
fi
if [ "$mode" = exit ]; then
    wait $pid || { echo "the program did not end normally"; exit 1; }
    pid=
fi
