#!/bin/bash
# Builds the project and runs its main job: starts the Vantrel server
# stand-in with the sample order book in its object store on free ports, lets
# the framework host load the first deliverable (libZTXA10-Vant211.so),
# connect through it and run the session of scripts/main-job.steps (classes,
# an iteration with a filter and an order, a new customer with an order and
# its lines committed in one transaction, the delta that saw it, a service
# with its progress), and stops the stand-in again.  Then the host runs the
# same session over the first deliverable's COM road: through the server's
# DCOM face over its own copy of the sample order book, which the host's
# process loads as the in-process server that a registry file of the COM
# stand-in names.  Last, the host runs the second deliverable's session over
# the Tivano adapter and the integration layer's stand-in.  A summary line
# ends the run.  `scripts/run-main.sh --help` tells the options.
#
# The interpreter is named directly: through env, a Ctrl-C typed while env
# starts would end the run before the shell could trap it.
set -euo pipefail

# ---- The end of the run ------------------------------------------------------
# The traps are set before anything else runs: an interrupt before them
# would end the script without a word.  What they call is defined first, and
# copes with a run that has started nothing yet, not even read the scripts
# it sources.
#
# Each program runs in the background as a job of its own process group
# (scripts/interruptible.sh): the terminal's Ctrl-C and hang-up reach the
# script's own group, never theirs, and the script, waiting in the `wait`
# builtin (which a trapped signal ends at once), stops every group it
# started before it leaves.  A program in the foreground would make the
# interrupt wait until it ended, or be lost.
running=()
work_folder=""
standin_pid=""
# The notice of the end goes to a copy of the error stream the script was
# started with: the trap can run while a command of the script has its own
# error stream elsewhere, and runs with its own sent to /dev/null.  The copy
# is made before any trap is set, so that a trap that runs as soon as it is
# set has it.
exec {notice_fd}>&2

# Whether a process of the group is still running (an ended one that its
# parent has not yet collected does not count).  A group with no process at
# all, the usual case, is told by a signal of none without reading /proc.
group_running() {
    kill -0 -- "-$1" 2>/dev/null || return 1
    local stat fields
    for stat in /proc/[0-9]*/stat; do
        { read -r fields <"$stat"; } 2>/dev/null || continue
        # After the name in parentheses: state, parent, group.
        read -r -a fields <<<"${fields##*) }"
        [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
    done
    return 1
}

# Sets `descendants` to the process groups, other than those given, of the
# processes that descend from a process of one of them.  The build's ninja
# runs each compiler in a group of its own, which a signal to the build's
# group does not reach; stopped, ninja stops them, but waits only for the
# shell that runs each compiler, not for the compiler.  They are looked for
# before anything is stopped, while each process still has its parent.
descendant_groups() {
    local stat fields pid ancestor
    local -A parent=() group=() given=() found=()
    for pid in "$@"; do
        given[$pid]=yes
    done
    for stat in /proc/[0-9]*/stat; do
        { read -r fields <"$stat"; } 2>/dev/null || continue
        pid="${stat#/proc/}"
        pid="${pid%/stat}"
        # After the name in parentheses: state, parent, group.
        read -r -a fields <<<"${fields##*) }"
        parent[$pid]="${fields[1]}"
        group[$pid]="${fields[2]}"
    done
    for pid in "${!parent[@]}"; do
        [ -z "${given[${group[$pid]}]:-}" ] || continue
        ancestor="${parent[$pid]}"
        while [ -n "${group[$ancestor]:-}" ] && [ -z "${given[${group[$ancestor]}]:-}" ]; do
            ancestor="${parent[$ancestor]}"
        done
        [ -z "${group[$ancestor]:-}" ] || found[${group[$pid]}]=yes
    done
    descendants=("${!found[@]}")
}

# Ends the process groups given: SIGTERM, and SIGKILL for a group that is
# still there a second later.  Each group is waited for whole, not only the
# process the script started in it.  The script collects a group's first
# process only after the SIGKILL: one that does not end on SIGTERM would
# hold a `wait` before it for ever.
stop_groups() {
    local pid tries
    for pid in "$@"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        for ((tries = 0; tries < 100; tries++)); do
            group_running "$pid" || break
            pause 0.01
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    # What SIGKILL ended is gone before the script says it has stopped.
    for pid in "$@"; do
        for ((tries = 0; tries < 100; tries++)); do
            group_running "$pid" || break
            pause 0.01
        done
    done
}

# Ends the process groups given, and then the groups that their processes
# started: each is stopped by what started it, when that is stopped first,
# as ninja stops its compilers, and by the script when it is not.
end_groups() {
    [ $# -gt 0 ] || return 0
    local descendants
    descendant_groups "$@"
    stop_groups "$@"
    stop_groups "${descendants[@]}"
}

# Ends every process group the script started, and removes its temporary
# folder.  The shell's own list of jobs counts too: an interrupt can come
# after a job has started, and printed, but before its group is written into
# `running`.  The list of jobs is read from a process substitution: a
# command substitution, run by a trap that interrupted the wait for a
# command in the foreground, makes the shell complain that it has no record
# of a process.
stop_running() {
    local listed
    mapfile -t listed < <(jobs -p)
    end_groups "${running[@]}" "${listed[@]}"
    running=()
    [ -z "$standin_pid" ] || stop_standin
    if [ -n "$work_folder" ]; then
        waited rm -rf "$work_folder"
        work_folder=""
    fi
}

# Ends the run at an interrupt or a closed output: stops what it started,
# says NOTICE on a line of its own, and exits with STATUS.
end_run() {
    trap '' INT TERM HUP PIPE
    # An interrupt that lands while the shell collects a job it has just
    # waited for makes it warn, from its own bookkeeping, that it has no
    # record of that process; what is left to say goes to notice_fd.
    exec 2>/dev/null
    # The signal can come while a job starts, with job control on.
    set +m
    stop_running
    # A program stopped in the middle of a line leaves it open: the notice
    # starts a line of its own.  A terminal that hung up takes no notice; the
    # exit status still tells.
    printf '\nrun-main: %s\n' "$2" >&"$notice_fd" 2>/dev/null || true
    exit "$1"
}

# Whether the script's output is a pipe that nobody reads any longer: its
# writing end then polls as readable (an error), which a read of no time
# tells without writing to it.
output_closed() {
    [ -p /dev/fd/1 ] && read -r -t 0 -u 1 2>/dev/null
}

# Ends the run when its output fails: one that is closed, as by "| head",
# as an interrupt ends it (with the status of a program that SIGPIPE ended);
# one that cannot be written for the CAUSE given, as a full disk, with
# status 1 and the cause.  What failed because it could not write is not to
# blame.
#     output_failed [CAUSE]
output_failed() {
    if [ -n "${1:-}" ] && ! output_closed; then
        end_run 1 "its output cannot be written ($1); the run stopped"
    fi
    end_run 141 "its output was closed; the run stopped"
}

# The signal of a closed output, which the build's output passed on
# (pass_on) also sends when it cannot write it, leaving the cause in the
# temporary folder.
output_gone() {
    local why=""
    if [ -n "$work_folder" ]; then
        { read -r why <"$work_folder/output-failed"; } 2>/dev/null || true
    fi
    output_failed "${why##*: }"
}

trap 'end_run 130 interrupted' INT
trap 'end_run 143 interrupted' TERM
trap 'end_run 129 interrupted' HUP
trap output_gone PIPE
trap stop_running EXIT

# Ends the run with STATUS and the message TEXT, which says what failed.
give_up() {
    output_closed && output_gone
    echo "run-main: $2" >&2
    exit "$1"
}

# Writes a line of the script's own to its output; an output that fails
# ends the run.  The line is written by a subshell, given the output as
# descriptor 3, so that its error, which names the cause, can be read; an
# output that is not open at all fails that descriptor's redirection.
say() {
    local why=""
    { read -r why < <(printf '%s\n' "$*" 2>&1 >&3) || true; } 2>/dev/null 3>&1 ||
        why="Bad file descriptor"
    if [ -n "$why" ] || output_closed; then
        output_failed "${why##*: }"
    fi
}

# ---- Options ----------------------------------------------------------------
# Paths that the options give are read from the folder the script is started
# in, before it changes to the clone's root folder.
caller_dir="$PWD"
usage="usage: scripts/run-main.sh [--catalogue] [--call-log [FILE]] [--built DIR] [--help]"
print_help() {
    cat <<HELP
$usage

Builds what the main job needs in build/release, then runs it: the framework
host over the first deliverable against the Vantrel server stand-in, over
SQL and over COM, and over the second deliverable against the Tivano
integration layer's stand-in.  A summary line ends the run.

  --catalogue        run the second example instead: nx-catalogue, a plain
                     client of the NX client API, prints the server's catalogue
  --call-log [FILE]  write every client-API call to FILE (build/nx-calls.log
                     when no FILE is given; a relative FILE is taken from the
                     folder the script is started in) and say where it is
  --built DIR        run the programs already built in DIR (a relative DIR is
                     taken from the folder the script is started in); build
                     nothing
  --help             print this and exit

JOBS (environment) is the number of compile jobs; every processor when it
is not set.  A second run that finds another building in build/release
waits until that build has ended, and says so.

A Ctrl-C or a SIGTERM ends the run at once, as does a hang-up of its
terminal: what the script started is stopped, its temporary files removed,
and it exits with 130 (143 for SIGTERM, 129 for a hang-up).  An output that
is closed, as by "| head", ends it so too, with 141, and one that cannot be
written, as on a full disk, with 1.
HELP
}

# Sets the variable NAME to PATH read from the folder the script is started
# in, made whole.
#     absolute_path NAME PATH
absolute_path() {
    case "$2" in
        /*) printf -v "$1" '%s' "$2" ;;
        *) printf -v "$1" '%s/%s' "$caller_dir" "$2" ;;
    esac
}

# Sets the variable NAME to the whole PATH as the user names it from the
# folder the script is started in: from there when it lies in that folder.
#     shown_path NAME PATH
shown_path() {
    case "$2" in
        "$caller_dir" | "$caller_dir/") printf -v "$1" . ;;
        "$caller_dir"/*) printf -v "$1" '%s' "${2#"$caller_dir"/}" ;;
        *) printf -v "$1" '%s' "$2" ;;
    esac
}

# With --call-log, call_log is the file it names, or empty until the
# clone's root is known, in which the log lies when no file is named.
logging=""
call_log=""
example="host"
build_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --call-log)
            logging=yes
            call_log=""
            if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then
                absolute_path call_log "$2"
                shift
            fi
            ;;
        --catalogue)
            example="catalogue"
            ;;
        --built)
            if [ $# -lt 2 ] || [ ! -d "$2" ]; then
                give_up 2 "--built wants the folder of a build"
            fi
            read -r build_dir < <(cd -- "$2" && pwd)
            shift
            ;;
        --help)
            print_help
            exit 0
            ;;
        *)
            echo "run-main: unknown option \"$1\"" >&2
            echo "$usage" >&2
            exit 2
            ;;
    esac
    shift
done

# The clone's root is the folder above the script's own, found through the
# links by which the script may be run: the folder of a link holds none of
# the files that the run takes from the clone.
script_path=""
read -r script_path < <(realpath -e -- "$0" 2>/dev/null) || true
if [ -z "$script_path" ] || ! cd "${script_path%/*}/.." 2>/dev/null ||
    [ ! -f scripts/standin.sh ]; then
    give_up 1 "the clone of the project that $0 belongs to cannot be found"
fi
source scripts/standin.sh
source scripts/jobs.sh
[ -z "$logging" ] || call_log="${call_log:-$PWD/build/nx-calls.log}"

# Runs the command (a program or a function of this script) as a job of its
# own, one that an interrupt stops, and waits for it; gives its exit status.
# What the job left running in its group is ended with it; a job that failed
# because the output was closed ends the run.
run_job() {
    start_job "$@"
    local pid=$job_pid
    running+=("$pid")
    local status=0
    wait "$pid" || status=$?
    output_closed && output_gone
    group_running "$pid" && end_groups "$pid"
    local still=() other
    for other in "${running[@]}"; do
        [ "$other" = "$pid" ] || still+=("$other")
    done
    running=("${still[@]}")
    return "$status"
}

# ---- What is run, and from where ---------------------------------------------
# A folder given by --built is held to be a build before anything starts:
# each program and file that the run uses from it is there.
if [ "$example" = "catalogue" ]; then
    used_from_build=(tools/vantrel-standin/vantrel-standin tools/catalogue-example/nx-catalogue)
else
    used_from_build=(tools/vantrel-standin/vantrel-standin tools/ztxhost/ztxhost
        ztx/libZTXA10-Vant211.so ztx/libvantrel_dcom.so ztx/libZTXA10-Tivano.so
        tools/tivano-standin/tivano-samples tools/tivano-standin/tivano-standin.reg)
fi
if [ -n "$build_dir" ]; then
    for used in "${used_from_build[@]}"; do
        if [ ! -f "$build_dir/$used" ]; then
            shown_path shown "$build_dir"
            give_up 2 "--built: $shown is not a build of the project: it has no $used"
        fi
    done
fi

jobs_wanted run-main

# A call log that cannot be written would leave nothing to read after the
# whole run; its folder is tried before anything is built.  The log takes
# the place of what its name names: a name that ends in a slash would make
# a folder, and a folder, a device or a pipe would be removed or never
# hold the log, so only a file, or nothing yet, is taken.
if [ -n "$call_log" ]; then
    shown_path shown "$call_log"
    case "$call_log" in
        */) give_up 1 "the call log $shown cannot be written: it names a folder" ;;
    esac
    [ ! -d "$call_log" ] || give_up 1 "the call log $shown cannot be written: it is a folder"
    [ ! -e "$call_log" ] || [ -f "$call_log" ] ||
        give_up 1 "the call log $shown cannot be written: it is no plain file"
    log_dir="${call_log%/*}"
    log_dir="${log_dir:-/}"
    probe=""
    waited mkdir -p "$log_dir" 2>/dev/null &&
        read -r probe < <(mktemp "$log_dir/.nx-calls.XXXXXX" 2>/dev/null) || true
    if [ -z "$probe" ]; then
        shown_path shown_dir "$log_dir"
        give_up 1 "the call log $shown cannot be written: no file can be made in $shown_dir"
    fi
    waited rm -f "$probe"
fi

# The temporary folder's name is known before it is made: an interrupt
# while it is made still removes it.
work_folder="${TMPDIR:-/tmp}/run-main.$$.$SRANDOM"
if ! waited mkdir -m 700 "$work_folder"; then
    work_folder=""
    give_up 1 "no temporary folder can be made in ${TMPDIR:-/tmp}"
fi
# On a full file system the folder is made, but takes no line: the
# stand-in's port, which it writes there, would never be read.
why=""
read -r why < <({ printf 'run-main\n' >"$work_folder/written"; } 2>&1) || true
[ -z "$why" ] ||
    give_up 1 "nothing can be written in the temporary folder ${TMPDIR:-/tmp} (${why##*: })"

# ---- The build --------------------------------------------------------------
# Two runs that built in one folder at once would break each other's build:
# a run holds a lock of build/release from its configure to the end of its
# build, and one that finds it held says so and waits for it.  The lock's
# file is made first, which also tells a folder that cannot be written
# before CMake meets it.
lock_build_folder() {
    local folder="$1" why="" shown
    shown_path shown "$PWD/$folder"
    if ! waited mkdir -p "$folder" 2>"$work_folder/build-folder" ||
        ! { exec {build_lock}>>"$folder/.run-main.lock"; } 2>>"$work_folder/build-folder"; then
        read -r why <"$work_folder/build-folder" || true
        give_up 1 "the build cannot start: $shown cannot be written (${why##*: })"
    fi
    # The lock belongs to the file as the script opened it: what flock
    # takes on the script's descriptor stays taken once flock has ended.
    if ! waited flock -n "$build_lock"; then
        say "run-main: another run is building in $shown; this run waits until that build has ended"
        run_job flock "$build_lock" || give_up 1 "the lock of $shown could not be taken"
    fi
}

# Copies its input to the output.  An output that is closed, or that cannot
# be written, is told to the script by the signal of a closed output, with
# the cause in the temporary folder (output_gone), and the input is then
# read to its end and thrown away: what writes into it runs on until the
# script stops it.  It outlasts the SIGTERM that stops its job, so that nothing of the
# job writes into a pipe that nobody reads.
pass_on() {
    trap '' TERM PIPE
    cat 2>"$work_folder/output-failed" && return
    kill -PIPE "$$"
    exec cat >/dev/null
}

# Builds what the run needs.  Unless it goes to a terminal, the build's
# output is passed on by the script (pass_on): ninja would die of SIGPIPE at
# its first line into a pipe that nobody reads any longer, leaving its
# compilers running, and CMake would call that a failed build.
build_main_targets() {
    local build=(cmake --build build/release -j "$jobs" --target vantrel-standin ztxhost
        nx-catalogue vantrel_dcom ZTXA10-Tivano tivano_samples tivano_java_machine)
    if [ -t 1 ]; then
        "${build[@]}"
    else
        "${build[@]}" | pass_on
    fi
}

if [ -z "$build_dir" ]; then
    source scripts/ensure-packages.sh
    # The check runs as a job, which an interrupt ends at once; an install
    # runs in the foreground, where sudo can ask for a password.
    run_job missing_packages "${BUILD_PACKAGES[@]}" >"$work_folder/missing-packages"
    mapfile -t missing <"$work_folder/missing-packages"
    install_packages "${missing[@]}" ||
        give_up 1 "the packages the build needs could not be installed: ${missing[*]}"
    # The package can count as installed while PATH finds no cmake: the
    # configure would then fail with the shell's words, not CMake's.
    type -P cmake >/dev/null ||
        give_up 1 "the build cannot start: cmake is not found in PATH, though its package is installed"
    build_dir="$PWD/build/release"
    shown_path shown_build "$build_dir"
    lock_build_folder build/release
    run_job cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
        give_up 1 "the configure of $shown_build failed (CMake's words are above)"
    run_job build_main_targets || give_up 1 "the build in $shown_build failed (its errors are above)"
    exec {build_lock}>&-
fi
host="$build_dir/tools/ztxhost/ztxhost"
vantrel="$build_dir/ztx/libZTXA10-Vant211.so"

standin_out="$work_folder/standin.out"
if ! start_standin "$standin_out" "$build_dir/tools/vantrel-standin/vantrel-standin" --port 0 \
    --schema tools/vantrel-standin/samples/orderbook.schema; then
    read -r -d '' said <"$standin_out" || true
    give_up 1 "the server stand-in did not start: $said"
fi
running+=("$standin_pid")
port="$standin_port"

if [ -n "$call_log" ]; then
    waited rm -f "$call_log"
    export REZEZUVIV_OPTIONS="/LogFile:\"$call_log\""
fi

# A value of a step line, quoted as a step line quotes: a path with a blank
# stays one word.
step_word() {
    printf '"%s"' "${1//\"/\"\"}"
}

# A value of a registry file, quoted with its escapes.
registry_text() {
    local text="${1//\\/\\\\}"
    printf '"%s"' "${text//\"/\\\"}"
}

# ---- The first deliverable over SQL ----------------------------------------
run_catalogue() {
    # The password goes through the environment: on the command line every
    # local user would read it in the process list.
    NX_PASSWORD=secret "$build_dir/tools/catalogue-example/nx-catalogue" --port "$port" \
        --server Vantrel --user Admin
}

run_sql_session() {
    echo "The first deliverable over SQL: host -> adapter -> client API -> SQL middleware ->"
    echo "SQL client -> the server stand-in on port $port"
    echo
    # The connect needs the port, known only now; the session follows it.
    {
        echo info
        echo "connect Host=127.0.0.1;Port=$port Server=Vantrel User=Admin Password=secret"
        cat scripts/main-job.steps
    } | "$host" --steps - "$vantrel"
}

# ---- The first deliverable over COM ----------------------------------------
# The COM stand-in finds the server's DCOM face through a registry file: both
# of the face's classes are served by the in-process library, over a store in
# memory made from the sample schema.
write_com_registry() {
    local face schema clsid
    face="$(registry_text "$build_dir/ztx/libvantrel_dcom.so")"
    schema="$(registry_text "$PWD/tools/vantrel-standin/samples/orderbook.schema")"
    echo "ZTXREG 1"
    for clsid in 6B765301-5653-4B56-8A20-565300000001 6B765302-5653-4B56-8A20-565300000002; do
        echo "[HKCR\\CLSID\\{$clsid}\\InprocServer32]"
        echo "@ = $face"
        echo "\"Schema\" = $schema"
    done
}

# The COM middleware takes the password in its logon form: each 16-bit unit
# of the text XOR 0x5A5A (docs/wire-format.md), written here in UTF-8.  Only
# ASCII passwords are turned.
logon_form() {
    local text="$1" i code unit bytes
    for ((i = 0; i < ${#text}; i++)); do
        printf -v code '%d' "'${text:i:1}"
        unit=$((code ^ 0x5A5A))
        printf -v bytes '\\x%02x\\x%02x\\x%02x' $((0xE0 | unit >> 12)) \
            $((0x80 | (unit >> 6 & 0x3F))) $((0x80 | (unit & 0x3F)))
        printf "$bytes"
    done
}

run_com_session() {
    local registry="$work_folder/vantrel-dcom.reg"
    write_com_registry >"$registry"
    echo
    echo "The same session over COM: host -> adapter -> client API -> COM middleware ->"
    echo "the server's DCOM face, reached in this process through $registry"
    echo
    # "com:" before the host asks for the COM middleware; the session names
    # its database, which the COM road reports as it was given.
    {
        echo info
        echo "connect Host=com: Server=Vantrel User=Admin Database=Demo Password=$(logon_form secret)"
        cat scripts/main-job.steps
    } | ZTX_REGISTRY_FILE="$registry" "$host" --steps - "$vantrel"
}

# ---- The second deliverable ------------------------------------------------
# The host loads the Tivano adapter, which reaches the integration layer's
# stand-in through the registry file that the build writes; here a copy of it
# names a store of the sample order book in the temporary folder, so that the
# session starts afresh and leaves the build's store alone.  Two host runs
# share one delta file: the second sees what changed since the first.
run_tivano_session() {
    local standin="$build_dir/tools/tivano-standin"
    local tivano_folder="$work_folder/tivano"
    local registry="$tivano_folder/tivano-standin.reg"
    local store="$tivano_folder/orderbook.store"
    local deltas="$tivano_folder/sales.delta"
    mkdir -p "$tivano_folder"
    # The value line after the store's key names the copy's store.
    local line store_key=""
    while IFS= read -r line || [ -n "$line" ]; do
        if [ -n "$store_key" ]; then
            line="@ = $(registry_text "$store")"
            store_key=""
        fi
        [ "$line" = '[HKCR\TivanoStandin\Store]' ] && store_key=yes
        printf '%s\n' "$line"
    done <"$standin/tivano-standin.reg" >"$registry" || return 1
    "$standin/tivano-samples" --store "$store" || return 1
    printf 'SubscriptionID=SalesFeed\nRequestNumber=1\n' >"$deltas"
    echo
    echo "The second deliverable: host -> Tivano adapter -> COM stand-in -> the"
    echo "integration layer's stand-in with the sample manager libraries, its store"
    echo "in $tivano_folder"
    local run
    for run in first second; do
        echo
        echo "-- The $run host run, delta file $deltas"
        {
            echo "connect $(step_word "DQXPath=$standin/samples") User=alice Password=secret"
            cat "scripts/tivano-job-$run-run.steps"
        } | ZTX_REGISTRY_FILE="$registry" "$host" --delta-file "$deltas" --steps - \
            "$build_dir/ztx/libZTXA10-Tivano.so" || return 1
    done
}

# ---- The run ---------------------------------------------------------------
say
failed_sessions=""
if [ "$example" = "catalogue" ]; then
    run_job run_catalogue || failed_sessions=" catalogue"
    summary="The catalogue example ran."
else
    run_job run_sql_session || failed_sessions=" SQL"
    run_job run_com_session || failed_sessions="$failed_sessions COM"
    run_job run_tivano_session || failed_sessions="$failed_sessions Tivano"
    summary="The main job ran: the first deliverable over SQL and over COM, the second over Tivano."
fi
stop_running

if [ -n "$call_log" ]; then
    shown_path shown "$call_log"
    [ -f "$call_log" ] || give_up 1 "the call log $shown was not written"
    say
    mapfile -t logged <"$call_log"
    say "Call log: $shown (${#logged[@]} lines)"
fi

[ -z "$failed_sessions" ] || give_up 1 "a session failed:$failed_sessions"
say
say "$summary"
