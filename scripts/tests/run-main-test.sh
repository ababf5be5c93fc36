#!/usr/bin/env bash
# How the main job's script ends when its run does not go as planned: every
# failure is told on a line of its own that names what failed, a call log
# that is no file is refused before anything starts, the script runs through
# a symbolic link, a second run on the same clone waits for the first's
# build, an output closed early ends the run as an interrupt does and a full
# one is told, and an interrupt at the script's first steps is told.  A copy
# of the scripts runs in a clone whose name holds a blank, on a build of
# made-up programs, with made-up package and build tools first in PATH;
# MADE_UP (environment) tells them how to behave.
#
#     run-main-test.sh SOURCE_DIR
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
source "$source_dir/scripts/tests/checks.sh"

clone="$work/a clone"
mkdir -p "$clone"
cp -r "$source_dir/scripts" "$clone/scripts"
made_up_build "$clone/build/release"
# Each start of the made-up stand-in writes the run's mark into $standin_starts.
standin_starts="$work/standin-starts.txt"
made_up_program "$clone/build/release" tools/vantrel-standin/vantrel-standin '
echo "$RUN_MAIN_TEST_MARK" >>"'"$standin_starts"'"
[ "$MADE_UP" = standin-fails ] && { echo "no port for the made-up stand-in"; exit 1; }
echo "daemon port 1"; exec sleep 600'
made_up_program "$clone/build/release" tools/ztxhost/ztxhost '
cat >/dev/null
[ "$MADE_UP" = session-fails ] && exit 1
# Writes until its output is closed.
[ "$MADE_UP" = session-writes ] && while :; do echo "a line of the session"; done
echo "the host ran"'

# The build tool's calls, one a line ("configure" or "build", its process and
# "begins" or "ends"), go to $builds.  A build of MADE_UP=build-waits waits
# until $gate is there.  One of build-writes runs ninja, as CMake does, over
# a made-up build: a compiler that runs until it is stopped and, once it
# runs, more objects than the output takes in one go, each with lines of
# warnings.  Ninja runs each in a process group of its own, by a shell, the
# one process it waits for when it is stopped; the compiler under that
# shell runs on after the first SIGTERM, which ninja sends, and so outlives
# the shell.  When ninja fails, the made-up tool says so as CMake does.
builds="$work/builds.txt"
gate="$work/gate"
tools="$work/tools"
ninja_build="$work/ninja build"
mkdir -p "$ninja_build"
{
    printf '%s\n' 'rule compile' "  command = sh -c 'trap \"trap - TERM\" TERM; touch compiler-runs; while :; do sleep 600 & wait; done'; :" \
        'rule after_compiler' '  command = while [ ! -e compiler-runs ]; do sleep 0.01; done; touch $out' \
        'rule write' '  command = for i in $$(seq 32); do echo "$out: a made-up warning"; done' \
        '  description = Building a made-up object $out' \
        'build compiled: compile' 'build compiler-began: after_compiler'
    for i in $(seq 400); do
        echo "build object$i: write || compiler-began"
    done
} >"$ninja_build/build.ninja"
made_up_program "$tools" cmake '
stage=configure
[ "$1" = --build ] && stage=build
echo "$stage $$ begins" >>"'"$builds"'"
case "$MADE_UP:$stage" in
    configure-fails:configure) echo "CMake Error: made up" >&2; exit 1 ;;
    build-fails:build) echo "FAILED: made up"; exit 1 ;;
    build-waits:build) while [ ! -e "'"$gate"'" ]; do sleep 0.01; done ;;
    build-writes:build)
        ninja -C "'"$ninja_build"'" -j 2 ||
            { echo "CMake Error: Generator: execution of make failed. Make command was: ninja" >&2; exit 1; } ;;
esac
echo "$stage $$ ends" >>"'"$builds"'"'
made_up_program "$tools" dpkg-query '[ "$MADE_UP" = packages-fail ] || echo "install ok installed"'
made_up_program "$tools" apt-get 'echo "E: made-up apt-get cannot install $*" >&2; exit 100'
made_up_program "$tools" sudo '"$@"'
export PATH="$tools:$PATH"

# run_main NAME HOW ARGUMENT...: runs the copy's run-main.sh from the clone's
# root, as the README does, with MADE_UP=HOW and its temporary files in
# $work/NAME/tmp; leaves its status in `status` and its output and error
# stream in $work/NAME/out and err.  The processes it starts carry the mark
# NAME.  The array `wrapper`, when set, is the command it runs under, and
# `script`, when set, the path the script is run by.
wrapper=()
script=""
run_main() {
    local name="$1" how="$2"
    shift 2
    mkdir -p "$work/$name/tmp"
    (cd "$clone" && MADE_UP="$how" RUN_MAIN_TEST_MARK="$$-$name" TMPDIR="$work/$name/tmp" \
        "${wrapper[@]}" "${script:-./scripts/run-main.sh}" "$@" >"$work/$name/out" 2>"$work/$name/err")
    status=$?
    echo "== $name: status $status"
    cat "$work/$name/out" "$work/$name/err"
}

# last_line FILE: sets `last` to the last line of FILE.
last_line() {
    local line
    last=""
    while IFS= read -r line; do last="$line"; done <"$1"
}

# check_nothing_left NAME: the run's processes are ended and its temporary
# files removed.
check_nothing_left() {
    local left
    left="$(marked_processes "$$-$1")"
    if [ -n "$left" ]; then
        fail "$1" "processes the run started are left: $(echo $left)"
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null
    fi
    [ -z "$(ls -A "$work/$1/tmp")" ] || fail "$1" "temporary files are left: $(ls -A "$work/$1/tmp")"
}

# ---- Every failure is told, last, on a line of the script's own -------------
# Each: its name, how the made-up tools behave, the run's argument, and the
# start of its last line on the error stream.  A run past the build runs on
# the programs of the build, as --built has it.
failures_told=(
    "packages|packages-fail||run-main: the packages the build needs could not be installed: cmake"
    "configure|configure-fails||run-main: the configure of build/release failed"
    "build|build-fails||run-main: the build in build/release failed"
    "standin|standin-fails|--built build/release|run-main: the server stand-in did not start: no port for the made-up stand-in"
    "session|session-fails|--built build/release|run-main: a session failed: SQL COM Tivano"
    "no_cmake|-||run-main: the build cannot start: cmake is not found in PATH, though its package is installed"
)
# A PATH that finds every program the test's PATH finds but cmake, while
# the made-up dpkg-query says that its package is installed.
no_cmake="$work/no cmake"
mkdir -p "$no_cmake"
IFS=: read -r -a path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
    # A name met in an earlier folder stays: ln refuses to replace it.
    [ -d "$folder" ] && ln -s "$folder"/* "$no_cmake"/ 2>/dev/null
done
rm -f "$no_cmake/cmake"
# A clone on a read-only file system, and a temporary folder on a full one,
# where a mount namespace of the test's own can make them: the clone is
# mounted again over itself, read-only; a small file system in memory is
# mounted over TMPDIR and filled, and once the run has ended what it left
# there, but the filler, is listed in the file "left in the full folder"
# beside TMPDIR.
made_up_program "$tools" read-only-clone '
mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && shift && exec "$@"'
made_up_program "$tools" full-temporary-folder '
mount -t tmpfs -o size=64k tmpfs "$TMPDIR" || exit 99
cat /dev/zero >"$TMPDIR/filler" 2>/dev/null
"$@"
status=$?
rm "$TMPDIR/filler"
ls -A "$TMPDIR" >"$TMPDIR/../left in the full folder"
exit "$status"'
if unshare -rm true 2>/dev/null; then
    failures_told+=(
        "read_only|-||run-main: the build cannot start: build/release cannot be written (Read-only file system)"
        "full_temporary_folder|-|--built build/release|run-main: nothing can be written in the temporary folder $work/failure_full_temporary_folder/tmp (No space left on device)"
    )
else
    echo "(no mount namespace can be made here: the read-only clone and the full temporary folder are left out)"
fi
for row in "${failures_told[@]}"; do
    IFS='|' read -r name how argument told <<<"$row"
    case "$name" in
        read_only) wrapper=(unshare -rm "$tools/read-only-clone" "$clone") ;;
        full_temporary_folder) wrapper=(unshare -rm "$tools/full-temporary-folder") ;;
        no_cmake) wrapper=(env "PATH=$no_cmake") ;;
        *) wrapper=() ;;
    esac
    # shellcheck disable=SC2086
    run_main "failure_$name" "$how" $argument
    [ "$status" -eq 1 ] || fail "failure_$name" "status $status, not 1"
    last_line "$work/failure_$name/err"
    [[ "$last" == "$told"* ]] || fail "failure_$name" "the last line is \"$last\", not \"$told...\""
    # What fails before the stand-in is needed is told before it starts.
    case "$name" in
        standin | session) ;;
        *) grep -qx "$$-failure_$name" "$standin_starts" 2>/dev/null &&
            fail "failure_$name" "the stand-in was started" ;;
    esac
    [ ! -s "$work/failure_$name/left in the full folder" ] ||
        fail "failure_$name" "left in the full temporary folder: $(cat "$work/failure_$name/left in the full folder")"
    check_nothing_left "failure_$name"
done
wrapper=()

# ---- A call log that is no file -----------------------------------------------
# A call log that names a folder, one there or one that its name makes by
# ending in a slash, or that names anything else but a file, is refused
# before the stand-in starts, and what the name names stays as it was.
# Each: its name, the call log, and the last line on the error stream.
mkfifo "$work/a pipe"
call_logs_refused=(
    "folder|build|run-main: the call log build cannot be written: it is a folder"
    "new_folder|new folder/|run-main: the call log new folder/ cannot be written: it names a folder"
    "pipe|$work/a pipe|run-main: the call log $work/a pipe cannot be written: it is no plain file"
)
# kind_of PATH: what PATH, read from the clone's root, names.
kind_of() {
    (cd "$clone" && stat -c %F -- "$1" 2>/dev/null) || echo "nothing"
}
for row in "${call_logs_refused[@]}"; do
    IFS='|' read -r name log told <<<"$row"
    name="call_log_$name"
    kind_before="$(kind_of "$log")"
    run_main "$name" - --built build/release --call-log "$log"
    [ "$status" -eq 1 ] || fail "$name" "status $status, not 1"
    last_line "$work/$name/err"
    [ "$last" = "$told" ] || fail "$name" "the last line is \"$last\", not \"$told\""
    grep -qx "$$-$name" "$standin_starts" 2>/dev/null && fail "$name" "the stand-in was started"
    kind_after="$(kind_of "$log")"
    [ "$kind_after" = "$kind_before" ] ||
        fail "$name" "the call log's path named $kind_before before the run, and $kind_after after it"
    check_nothing_left "$name"
done

# ---- The script run through a symbolic link --------------------------------
# A link to the script, or to its folder, outside the clone builds and runs
# the clone's main job as the script itself does.
mkdir -p "$work/links"
ln -s "../a clone/scripts/run-main.sh" "$work/links/run-main"
ln -s "$clone/scripts" "$work/links/scripts"
for script in "$work/links/run-main" "$work/links/scripts/run-main.sh"; do
    name="through_link_${script#"$work/links/"}"
    name="${name//[\/.]/_}"
    run_main "$name" -
    [ "$status" -eq 0 ] || fail "$name" "status $status, not 0"
    last_line "$work/$name/out"
    [ "$last" = "The main job ran: the first deliverable over SQL and over COM, the second over Tivano." ] ||
        fail "$name" "the last line of the output is \"$last\", not the main job's summary"
    check_nothing_left "$name"
done
script=""

# ---- Two runs at once on one clone -----------------------------------------
# The first run's build waits at the gate; the second, started meanwhile, says
# that it waits and starts no build until the first's has ended.  Then both
# run to their end.
# await TEXT CONDITION...: waits until the condition holds, at most ten
# seconds, a hundredth of a second at a time; fails with TEXT otherwise.
await() {
    local text="$1" tries
    shift
    for ((tries = 0; tries < 1000; tries++)); do
        "$@" && return 0
        sleep 0.01
    done
    fail two_runs "$text"
    return 1
}
# The builds file is there only once the first build has begun.
builds_begun() {
    local begun
    begun=$(grep -c "^build .* begins" "$builds" 2>/dev/null) || true
    [ "${begun:-0}" -ge "$1" ]
}
said_or_ended() { grep -q "another run is building" "$work/second/out" 2>/dev/null || ! kill -0 "$1" 2>/dev/null; }
rm -f "$builds" "$gate"
run_main first build-waits &
first=$!
await "the first run's build never began" builds_begun 1
run_main second build-waits &
second=$!
await "the second run neither said that it waits nor ended" said_or_ended "$second"
grep -qx "run-main: another run is building in build/release; this run waits until that build has ended" \
    "$work/second/out" || fail two_runs "the second run did not say that it waits for the first's build"
builds_begun 2 && fail two_runs "the second run began to build while the first built"
touch "$gate"
wait "$first"
first_status=$?
wait "$second"
second_status=$?
[ "$first_status" -eq 0 ] && [ "$second_status" -eq 0 ] ||
    fail two_runs "the runs ended with $first_status and $second_status, not 0 and 0"
# Each configure and build ends before the next begins.
mapfile -t calls <"$builds"
for ((i = 1; i < ${#calls[@]}; i += 2)); do
    if [[ "${calls[i]}" != "${calls[i - 1]% begins} ends" ]]; then
        fail two_runs "the tools' calls interleave: $(echo "${calls[@]}")"
        break
    fi
done
[ "${#calls[@]}" -eq 8 ] || fail two_runs "${#calls[@]} begins and ends of configures and builds, not 8"

# ---- An output that fails ---------------------------------------------------
# The reader of the run's output goes away after three lines, or the output
# is a full device, while the build writes or while a session does.  A
# closed output ends the run as an interrupt ends it, with 141 (a program
# that SIGPIPE ended); a full one ends it with 1 and says that it is full.
# Either is said once, and nothing else on its error stream: no step is
# blamed.  Nothing the run started, the build's compilers among them, runs
# on.  Each: how the output fails, how the made-up tools behave, the run's
# argument.
output_failures=(
    "closed|build-writes|"
    "closed|session-writes|--built build/release"
    "full|build-writes|"
    "full|session-writes|--built build/release"
)
for row in "${output_failures[@]}"; do
    IFS='|' read -r output how argument <<<"$row"
    name="${output}_output_$how"
    mkdir -p "$work/$name/tmp"
    if [ "$output" = closed ]; then
        status_wanted=141
        notice="run-main: its output was closed; the run stopped"
        # shellcheck disable=SC2086
        (cd "$clone" && MADE_UP="$how" RUN_MAIN_TEST_MARK="$$-$name" TMPDIR="$work/$name/tmp" \
            ./scripts/run-main.sh $argument 2>"$work/$name/err" | head -3 >"$work/$name/out")
    else
        status_wanted=1
        notice="run-main: its output cannot be written (No space left on device); the run stopped"
        # shellcheck disable=SC2086
        (cd "$clone" && MADE_UP="$how" RUN_MAIN_TEST_MARK="$$-$name" TMPDIR="$work/$name/tmp" \
            ./scripts/run-main.sh $argument 2>"$work/$name/err" >/dev/full)
    fi
    status=$?
    echo "== $name: status $status"
    cat "$work/$name/out" "$work/$name/err" 2>/dev/null
    [ "$status" -eq "$status_wanted" ] || fail "$name" "status $status, not $status_wanted"
    notices="$(grep -cxF -- "$notice" "$work/$name/err")"
    [ "$notices" -eq 1 ] || fail "$name" "the run said $notices times: $notice"
    said="$(grep -vxF -e '' -e "$notice" "$work/$name/err")"
    [ -z "$said" ] || fail "$name" "the error stream says more than \"$notice\": $said"
    check_nothing_left "$name"
done

# ---- An interrupt at the script's first steps -------------------------------
# strace sends the script a SIGINT as it first changes its folder, or starts
# its first program, or sets one of its traps, and records which programs its
# process runs.
if strace -o /dev/null true 2>/dev/null; then
    # interrupted_at NAME CALL N: runs the script with a SIGINT sent at its
    # N-th system call CALL; the run ends with 130 and says so.
    interrupted_at() {
        wrapper=(strace -o /dev/null -e "inject=$2:signal=SIGINT:when=$3")
        run_main "$1" - --built "$work"
        [ "$status" -eq 130 ] || fail "$1" "status $status, not 130"
        grep -qx 'run-main: interrupted' "$work/$1/err" || fail "$1" "the run did not say it was interrupted"
        check_nothing_left "$1"
    }
    interrupted_at interrupt_at_first_chdir chdir 1
    interrupted_at interrupt_at_first_clone clone 1
    # A trap is set by a call that gives its signal a handler, the first such
    # call for that signal; a run traced alone tells which call that is.  The
    # SIGINT sent at it lands in the call: the traps before it are set, and the
    # interrupt's trap runs as soon as the call has returned.
    wrapper=(strace -o "$work/signal-calls.txt" -e trace=rt_sigaction)
    run_main trap_calls - --built "$work"
    mapfile -t signal_calls < <(grep '^rt_sigaction(' "$work/signal-calls.txt")
    for signal in INT TERM HUP PIPE; do
        for ((call = 0; call < ${#signal_calls[@]}; call++)); do
            [[ "${signal_calls[call]}" == "rt_sigaction(SIG$signal, {sa_handler=0x"* ]] && break
        done
        if [ "$call" -eq "${#signal_calls[@]}" ]; then
            fail "trap_$signal" "the script set no trap of SIG$signal"
        else
            interrupted_at "interrupt_setting_trap_$signal" rt_sigaction $((call + 1))
        fi
    done
    wrapper=()
    # The script's own process runs one program, the shell, whose traps can
    # take a Ctrl-C: another first would end the run on one before them.
    strace -o "$work/programs.txt" -e trace=execve "$clone/scripts/run-main.sh" --help >/dev/null
    [ "$(grep -c ' = 0$' "$work/programs.txt")" -eq 1 ] ||
        fail shell_first "the script's process runs another program before the shell: $(cat "$work/programs.txt")"
else
    fail early_interrupt "strace cannot trace a program here"
fi

end_checks "every end of the main job's run is told and leaves nothing behind"
