# Sourced by the end-to-end scripts once $bin and $out are set: the program
# keeps its settings and state in $out, and start_program runs $bin with the
# arguments given in the background, then waits for its main window ($pid and
# $wid). Whatever the script's end, the program does not outlive it.
export XDG_CONFIG_HOME="$out/config"
export XDG_STATE_HOME="$out/state"
pid=
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true' EXIT

start_program() {
    "$bin" "$@" >>"$out/program.log" 2>&1 &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mozek version 2.00$' | head -n 1)
    [ -n "$wid" ] || { echo "main window did not appear"; exit 1; }
}
