# Sourced by the project's scripts: `jobs_wanted NAME` sets `jobs` to the
# number of parallel jobs that JOBS (environment) asks for, every processor
# when it is not set, and ends the script with status 2, its message begun
# by NAME, when JOBS is no number from 1 up.
jobs_wanted() {
    jobs="${JOBS:-}"
    # Read from a process substitution, which loses no interrupt
    # (interruptible.sh).
    [ -n "$jobs" ] || read -r jobs < <(nproc)
    if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
        echo "$1: JOBS wants a number of jobs from 1 up, not \"$jobs\"" >&2
        exit 2
    fi
}
