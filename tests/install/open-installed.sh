#!/usr/bin/env bash
# Runs inside xvfb-run: opens a project file as a file manager does, through
# the desktop's default program for its type, and takes a screenshot of the
# screen once that program's main window is up.
# Usage: open-installed.sh OUT_DIR FILE
set -eu
out=$1
file=$2
. "$(dirname "$0")/../app/e2e-start.sh"
gio open "$file" >"$out/open.log" 2>&1

wait_main_window || { echo "main window did not appear"; cat "$out/open.log"; exit 1; }
pid=$(xdotool getwindowpid "$wid")
readlink "/proc/$pid/exe" >"$out/program"
sleep 2
import -window root "$out/screenshot.png"
