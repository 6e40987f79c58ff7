# Sourced by the end-to-end scripts once $out is set (and $bin, for
# start_program): the program keeps its settings and state in $out, and
# whatever the script's end, the program does not outlive it. There is no
# window manager under Xvfb, so the scripts give each window the focus
# themselves: it does not come back by itself when a dialog closes.
export XDG_CONFIG_HOME="$out/config"
export XDG_STATE_HOME="$out/state"
pid=
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true' EXIT

# The id of a visible window titled $2 (a pattern), waiting up to $1 seconds
# for one; nothing when none came.
window_titled() {
    timeout "$1" xdotool search --sync --onlyvisible --name "^$2\$" | head -n 1
}

# Waits for the main window ($wid); false when it did not appear.
wait_main_window() {
    wid=$(window_titled 30 'Mozek version 2.00')
    [ -n "$wid" ]
}

# Runs $bin with the arguments given in the background ($pid) and waits for
# its main window.
start_program() {
    "$bin" "$@" >>"$out/program.log" 2>&1 &
    pid=$!
    wait_main_window || { echo "main window did not appear"; exit 1; }
}

# Gives window $1, or the main window, the focus.
focus() {
    xdotool windowfocus --sync "${1:-$wid}" || true
}

# Waits for the window titled $1, gives it the focus and runs the xdotool
# command that follows (keys to send, text to type).
in_window() {
    local title=$1 id
    shift
    id=$(window_titled 15 "$title")
    [ -n "$id" ] || { echo "no window \"$title\""; exit 1; }
    focus "$id"
    sleep 0.5
    xdotool "$@"
    sleep 1
}

# Answers each of the program's error boxes with Enter, $1 seconds apart, and
# writes how many there were to $out/boxes.
answer_error_boxes() {
    local boxes=0 id
    while id=$(xdotool search --onlyvisible --name '^Mozek 2.0$' | head -n 1) && [ -n "$id" ]; do
        boxes=$((boxes + 1))
        [ $boxes -le 5 ] || { echo "the error boxes do not end"; exit 1; }
        focus "$id"
        xdotool key Return
        sleep "$1"
    done
    echo "$boxes" >"$out/boxes"
}

# Waits up to ten seconds for the program to end; the words that follow say
# on what, when it does not.
wait_for_end() {
    for _ in $(seq 1 50); do
        kill -0 $pid 2>/dev/null || return 0
        sleep 0.2
    done
    echo "the program did not end${1:+ $*}"
    exit 1
}
