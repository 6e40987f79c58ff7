#!/usr/bin/env bash
# mozek --help, --version and a bad option, with no display to be had: each
# answers (a bad option with status 2, as mozek-sheet's) instead of Qt
# aborting for want of a display.
# Usage: options-without-display.sh PROGRAM
set -u
bin=$1
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
fail=0
check() {
    local status=$1 says=$2 out code
    shift 2
    out=$("$bin" "$@" 2>&1)
    code=$?
    if [ $code -ne "$status" ] || [[ $out != *"$says"* ]]; then
        echo "mozek $*: status $code, expected $status and \"$says\"; said: $out"
        fail=1
    fi
}
check 0 "Usage: mozek" --help
check 0 "Mozek 2.0" --version
check 2 "unknown option --bogus" --bogus
check 2 "unknown option -x" -x walk.mzk
check 2 "unknown option --bogus" -platform offscreen --bogus
check 2 "unknown option --bogus" --style=fusion --bogus
exit $fail
