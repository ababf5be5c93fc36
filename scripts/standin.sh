# Starting and stopping the Vantrel server stand-in from a script: source it,
# then
#     start_standin OUTPUT PROGRAM ARGUMENT...   # sets standin_pid, standin_port
#     stop_standin
# start_standin runs the program in the background with its output in the
# file OUTPUT, waits until it prints its daemon port, and fails (status 1)
# when it ends first or does not print one within five seconds.
standin_pid=""
standin_port=""

start_standin() {
    local output="$1"
    shift
    "$@" >"$output" 2>&1 &
    standin_pid=$!
    standin_port=""
    for _ in $(seq 100); do
        standin_port="$(sed -n 's/^daemon port //p' "$output")"
        [ -n "$standin_port" ] && return 0
        kill -0 "$standin_pid" 2>/dev/null || break
        sleep 0.05
    done
    return 1
}

stop_standin() {
    if [ -n "$standin_pid" ]; then
        kill "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
        standin_pid=""
    fi
}
