# Starting and stopping the Vantrel server stand-in from a script: source it,
# then
#     start_standin OUTPUT PROGRAM ARGUMENT...   # sets standin_pid, standin_port
#     stop_standin
# start_standin runs the program in the background, as a job of its own
# process group, with its output in the file OUTPUT, waits until it prints
# its daemon port, and fails (status 1) when it ends first or does not print
# one within five seconds.  A Ctrl-C at the terminal reaches the script, not
# the stand-in: the script stops it.
source "${BASH_SOURCE[0]%/*}/interruptible.sh"
standin_pid=""
standin_port=""

start_standin() {
    local output="$1"
    shift
    # The output is there to be read before the program has started.
    : >"$output"
    start_job "$@" >"$output" 2>&1
    standin_pid=$job_pid
    standin_port=""
    # Builtins and pauses alone, so that an interrupt is never lost
    # (interruptible.sh).
    local tries line
    for ((tries = 0; tries < 100; tries++)); do
        while IFS= read -r line; do
            [[ "$line" == "daemon port "* ]] && standin_port="${line#daemon port }"
        done <"$output"
        [ -n "$standin_port" ] && return 0
        kill -0 "$standin_pid" 2>/dev/null || break
        pause 0.05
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
