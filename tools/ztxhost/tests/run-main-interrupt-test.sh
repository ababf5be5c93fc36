#!/usr/bin/env bash
# Interrupts scripts/run-main.sh as a user does, and holds that the run ends
# at once with status 130 and says so: nothing after the moment it was
# interrupted in runs, none of the processes it started is left, none of its
# temporary files, and the shell's job control prints nothing.  The run is
# interrupted by a SIGINT sent to the script, and by a Ctrl-C typed on a
# terminal of its own, in each session and at several moments of its start;
# a hang-up of the terminal ends it with 129.  Each interrupt follows what the
# run (or a stand-in program of a made-up build) shows, or comes a few tens
# of milliseconds after the script began to be read; the test never waits
# for longer.
#
#     run-main-interrupt-test.sh BUILD_DIR SOURCE_DIR TYPIST
#
# The main job runs on the programs of BUILD_DIR, which it does not build;
# TYPIST is the terminal-typist program.
set -uo pipefail
# The run is started as a job of its own process group, as a shell at a
# terminal starts it; started in the background of a script without that,
# it would ignore SIGINT from its start.
set -m
build_dir="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
typist="$3"
source "$source_dir/scripts/tests/checks.sh"

# check_run NAME STATUS EXPECTED LATER...: what every interrupted run holds.
# The run's output is in $work/NAME/output.txt and its temporary files went
# to $work/NAME/tmp; no line holding any of LATER may follow the interrupt.
check_run() {
    local name="$1" status="$2" expected="$3"
    shift 3
    local folder="$work/$name"
    local log="$folder/output.txt"
    local left
    left="$(marked_processes "$$-$name")"
    if [ -n "$left" ]; then
        fail "$name" "processes the run started are left: $(echo $left)"
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null
    fi
    [ "$status" -eq "$expected" ] || fail "$name" "the run ended with status $status, not $expected"
    # A hung-up terminal shows nothing more.  A Ctrl-C timed to land as the
    # script begins (`early`) can come before its traps are set, on a loaded
    # machine: the shell then ends with 130 as any program does, without a
    # word, having started nothing and said nothing.
    if [ "$expected" -ne 129 ] && ! { [ -n "${early:-}" ] && said_nothing "$log"; }; then
        grep -q '^run-main: interrupted$' "$log" || fail "$name" "the run did not say it was interrupted"
    fi
    local later
    for later in "$@" "The main job ran" "run-main: a session failed"; do
        if grep -qF -- "$later" "$log"; then
            fail "$name" "the run went on after the interrupt: \"$later\""
        fi
    done
    # Job control's notices ("[2]+  Terminated ...") and the shell's errors.
    if grep -qE '^\[[0-9]+\][-+ ]|\.sh: line [0-9]+: |^(Terminated|Killed)' "$log"; then
        fail "$name" "the run printed what the shell says of its jobs or errors:"
        grep -E '^\[[0-9]+\][-+ ]|\.sh: line [0-9]+: |^(Terminated|Killed)' "$log"
    fi
    if [ -n "$(ls -A "$folder/tmp")" ]; then
        fail "$name" "temporary files are left: $(ls -A "$folder/tmp")"
    fi
}

# said_nothing LOG: whether the run's output holds nothing but the typist's
# own lines and the terminal's echo of the Ctrl-C.
said_nothing() {
    ! grep -qvE $'^(terminal-typist: .*|\\^C)\r?$' "$1"
}

# interrupt_at NAME MARKER LATER...: runs the main job, sends its script a
# SIGINT at the first line holding MARKER, and checks the run.  A session
# outlasts the moment the interrupt takes to arrive, so LATER is what the
# next session or the end of the run prints.  The main job runs on the
# programs of `built` where it is set, of BUILD_DIR otherwise.
interrupt_at() {
    local name="$1" marker="$2"
    shift 2
    local folder="$work/$name"
    local log="$folder/output.txt"
    mkdir -p "$folder/tmp"
    mkfifo "$folder/output"
    RUN_MAIN_TEST_MARK="$$-$name" TMPDIR="$folder/tmp" \
        "$source_dir/scripts/run-main.sh" --built "${built:-$build_dir}" >"$folder/output" 2>&1 &
    local pid=$!
    exec 3<"$folder/output"
    local line seen=""
    while IFS= read -r line <&3; do
        printf '%s\n' "$line" >>"$log"
        if [[ "$line" == *"$marker"* ]]; then
            seen=yes
            break
        fi
    done
    if [ -z "$seen" ]; then
        fail "$name" "the run ended before \"$marker\":"
        cat "$log"
        exec 3<&-
        wait "$pid"
        return
    fi
    kill -INT "$pid"
    cat <&3 >>"$log" &
    local reader=$!
    wait "$pid"
    local status=$?
    wait "$reader"
    exec 3<&-
    check_run "$name" "$status" 130 "$@"
    echo "== interrupted at \"$marker\": status $status"
    cat "$log"
}

# on_terminal NAME ACTION MOMENT [ARGUMENT]...: runs the main job on a
# terminal of its own with the ARGUMENTs and, at the MOMENT (the typist's
# `--after TEXT` or `--after-ms N`, one word with a blank between), types
# Ctrl-C (ACTION interrupt) or hangs the terminal up (hang-up).  The script
# is `script` where it is set, the source's otherwise; `later` holds what must
# not follow.
on_terminal() {
    local name="$1" action="$2" moment="$3"
    shift 3
    local folder="$work/$name"
    mkdir -p "$folder/tmp"
    RUN_MAIN_TEST_MARK="$$-$name" TMPDIR="$folder/tmp" \
        "$typist" "${moment%% *}" "${moment#* }" "--$action" -- \
        "${script:-$source_dir/scripts/run-main.sh}" "$@" >"$folder/output.txt" 2>&1
    local status=$?
    local expected=130
    [ "$action" = hang-up ] && expected=129
    check_run "$name" "$status" "$expected" "${later[@]}"
    echo "== $action at the terminal, $moment: status $status"
    cat "$folder/output.txt"
}

# A made-up build: each program is a small script.  `fake NAME BODY` writes
# one into $work/made-up/NAME.  What a program says to the terminal
# (/dev/tty) is the moment a test waits for.
made_up="$work/made-up"
made_up_build "$made_up"
fake() {
    made_up_program "$made_up" "$1" "$2"
}

# ---- A SIGINT sent to the script, in each session ------------------------
interrupt_at sql "The first deliverable over SQL" "The same session over COM" \
    "The second deliverable"
interrupt_at com "The same session over COM" "The second deliverable"
interrupt_at tivano "The second deliverable"

# A server stand-in that does not end on SIGTERM is killed after it; the
# interrupt does not wait for it for ever.  Its build has only the two
# programs that the first session starts.
stubborn="$work/stubborn-build"
made_up_build "$stubborn"
made_up_program "$stubborn" tools/vantrel-standin/vantrel-standin \
    'trap "" TERM; echo "daemon port 1"; exec sleep 600'
made_up_program "$stubborn" tools/ztxhost/ztxhost 'exec sleep 600'
built="$stubborn" interrupt_at stubborn_standin "The first deliverable over SQL" \
    "The same session over COM"

# ---- Ctrl-C typed at the terminal ------------------------------------------
later=("The same session over COM" "The second deliverable")
on_terminal typed_sql interrupt "--after The first deliverable over SQL" --built "$build_dir"
later=("The second deliverable")
on_terminal typed_com interrupt "--after The same session over COM" --built "$build_dir"
later=()
on_terminal typed_tivano interrupt "--after The second deliverable" --built "$build_dir"

# While the stand-in starts and the first session begins; wherever they land,
# the run ends there.
for ms in 20 50 90 130; do
    later=()
    early=yes on_terminal "typed_after_${ms}ms" interrupt "--after-ms $ms" --built "$build_dir"
done

# While the stand-in starts: it never says its port, so the script looks for
# it until the interrupt, which comes while it looks.
fake tools/vantrel-standin/vantrel-standin 'sleep 0.2; echo "the stand-in starts" >/dev/tty; exec sleep 600'
later=("The first deliverable over SQL" "did not start")
on_terminal typed_standin_start interrupt "--after the stand-in starts" --built "$made_up"

# While the script checks its packages and while it builds: a copy of the
# scripts runs with made-up package and build tools first in PATH, so that
# nothing is installed or built.  The package check stops at its first
# package until the interrupt; the build until the interrupt.
copy="$work/copy"
mkdir -p "$copy"
cp -r "$source_dir/scripts" "$copy/scripts"
fake bin/dpkg-query '[ -e "${0%/*}/block-packages" ] || { echo "install ok installed"; exit 0; }
echo "the package check runs" >/dev/tty; exec sleep 600'
fake bin/apt-get 'echo "apt-get ran $*"; exit 1'
fake bin/sudo 'echo "sudo ran $*"; exit 1'
fake bin/cmake 'if [ -e "${0%/*}/block-build" ]; then echo "the build runs" >/dev/tty; exec sleep 600; fi
echo "cmake ran $*"; exit 1'
touch "$made_up/bin/block-packages"
later=("apt-get ran" "sudo ran" "cmake ran" "Installing missing packages")
PATH="$made_up/bin:$PATH" script="$copy/scripts/run-main.sh" \
    on_terminal typed_package_check interrupt "--after the package check runs"
rm "$made_up/bin/block-packages"
touch "$made_up/bin/block-build"
later=("cmake ran" "The first deliverable over SQL")
PATH="$made_up/bin:$PATH" script="$copy/scripts/run-main.sh" \
    on_terminal typed_build interrupt "--after the build runs"

# While the script stops what it started after the last session: the
# stand-in takes its first SIGTERM for a while, and the Ctrl-C lands in the
# script's wait for it, where each step of the wait is over in a few
# milliseconds; the interrupt is said whichever step it lands in.
fake tools/vantrel-standin/vantrel-standin 'stopping=""
trap '\''[ -n "$stopping" ] && exit 0; stopping=yes; echo "the stand-in stops" >/dev/tty'\'' TERM
echo "daemon port 1"
while :; do sleep 0.05; done'
fake tools/ztxhost/ztxhost 'exit 0'
for attempt in $(seq 20); do
    later=()
    on_terminal "typed_at_the_end_$attempt" interrupt "--after the stand-in stops" --built "$made_up"
done

# ---- The terminal hangs up -------------------------------------------------
later=("The same session over COM" "The second deliverable")
on_terminal hang_up_sql hang-up "--after The first deliverable over SQL" --built "$build_dir"
fake tools/vantrel-standin/vantrel-standin 'sleep 0.2; echo "the stand-in starts" >/dev/tty; exec sleep 600'
later=()
on_terminal hang_up_standin_start hang-up "--after the stand-in starts" --built "$made_up"

end_checks "every run ended at the interrupt"
