#!/usr/bin/env bash
# mozek --help, --version and a bad option, with no display to be had: each
# answers (a bad option with status 2, as mozek-sheet's) instead of Qt
# aborting for want of a display; and mozek itself says in one line that there
# is no display, with status 1.
# Usage: options-without-display.sh PROGRAM
set -u
bin=$1
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
# No Wayland socket in the runtime folder either.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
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

# Nothing but the one line: no page about platform plugins, no abort.
nodisplay() {
    local out code
    out=$("$bin" "$@" 2>&1)
    code=$?
    if [ $code -ne 1 ] || [ "$out" != "mozek: no display to open a window on; mozek-sheet works without one" ]; then
        echo "mozek $* (QT_QPA_PLATFORM=${QT_QPA_PLATFORM-unset}): status $code, expected 1 and the no-display line; said: $out"
        fail=1
        return 1
    fi
}
nodisplay
nodisplay walk.mzk
nodisplay -platform xcb
(unset QT_QPA_PLATFORM; nodisplay) || fail=1
(unset QT_QPA_PLATFORM; nodisplay -- walk.bmp) || fail=1
exit $fail
