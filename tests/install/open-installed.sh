#!/usr/bin/env bash
# Runs inside xvfb-run: opens a project file as a file manager does, through
# the desktop's default program for its type, and takes a screenshot of the
# screen once that program's main window is up.
# Usage: open-installed.sh OUT_DIR FILE
set -eu
out=$1
file=$2
export XDG_CONFIG_HOME="$out/config"
export XDG_STATE_HOME="$out/state"
gio open "$file" >"$out/open.log" 2>&1

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mozek version 2.00$' | head -n 1)
[ -n "$wid" ] || { echo "main window did not appear"; cat "$out/open.log"; exit 1; }
pid=$(xdotool getwindowpid "$wid")
trap 'kill $pid 2>/dev/null || true' EXIT
readlink "/proc/$pid/exe" >"$out/program"
sleep 2
import -window root "$out/screenshot.png"
