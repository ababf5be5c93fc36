# Sourced by the project's scripts that trap an interrupt.  A command in the
# foreground can lose it: when the command ends just as the interrupt comes,
# the shell takes it for one the command caught and runs no trap; and a
# trap run while the shell waits for a command substitution can upset what
# the shell is parsing.  So commands run in the background, waited for in
# the `wait` builtin, which a trapped signal ends at once; and each as a job
# of its own process group, which the terminal's Ctrl-C does not reach: a
# shell forked for a job in the script's group would otherwise run the
# script's trap itself if the interrupt came before it dropped it.
#     start_job COMMAND...   starts the command (a program or a function) so,
#                            with no input; sets job_pid
#     waited COMMAND...      starts it so and waits for it; gives its status
#     pause SECONDS          waits that long so
#
# Job control is on only while a job starts: on for a command in the
# foreground, it would give that command the terminal, and a Ctrl-C would
# reach it alone and never the script.
start_job() {
    local job_control="${-//[^m]/}"
    set -m
    "$@" </dev/null &
    job_pid=$!
    [ -n "$job_control" ] || set +m
}

waited() {
    start_job "$@"
    wait "$job_pid"
}

pause() {
    waited sleep "$1"
}
