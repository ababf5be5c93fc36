#!/usr/bin/env bash
# Interrupts scripts/run-main.sh in each of its sessions as Ctrl-C does, and
# holds that the run ends at once with status 130: nothing after the session
# it was in runs, none of the processes it started is left, and none of its
# temporary files.  The interrupt follows a line of the session's output; the
# test never waits for a time.
#
#     run-main-interrupt-test.sh BUILD_DIR SOURCE_DIR
#
# The main job runs on the programs of BUILD_DIR, which it does not build.
set -uo pipefail
# The run is started as a job of its own process group, as a shell at a
# terminal starts it; started in the background of a script without that,
# it would ignore SIGINT from its start.
set -m
build_dir="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED ($1): $2"
    failures=$((failures + 1))
}

# The processes (not yet ended) whose environment holds the mark.
marked_processes() {
    local folder variable fields
    for folder in /proc/[0-9]*; do
        {
            while IFS= read -r -d '' variable; do
                if [ "$variable" = "RUN_MAIN_TEST_MARK=$1" ]; then
                    # After the name in parentheses, the state.
                    read -r fields <"$folder/stat" || break
                    fields="${fields##*) }"
                    [ "${fields%% *}" != Z ] && echo "${folder#/proc/}"
                    break
                fi
            done <"$folder/environ"
        } 2>/dev/null
    done
}

# interrupt_at NAME MARKER LATER...: runs the main job, interrupts it at the
# first line holding MARKER, and checks that no line holding any of LATER
# follows.  A session outlasts the moment the interrupt takes to arrive, so
# LATER is what the next session or the end of the run prints.  The main job
# runs on the programs of `built` where it is set, of BUILD_DIR otherwise.
interrupt_at() {
    local name="$1" marker="$2"
    shift 2
    local folder="$work/$name"
    local log="$folder/output.txt"
    local mark="$$-$name"
    mkdir -p "$folder/tmp"
    mkfifo "$folder/output"
    RUN_MAIN_TEST_MARK="$mark" TMPDIR="$folder/tmp" \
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

    local left
    left="$(marked_processes "$mark")"
    if [ -n "$left" ]; then
        fail "$name" "processes the run started are left: $(echo $left)"
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null
    fi
    wait "$reader"
    exec 3<&-

    [ "$status" -eq 130 ] || fail "$name" "the run ended with status $status, not 130"
    grep -q '^run-main: interrupted$' "$log" || fail "$name" "the run did not say it was interrupted"
    local later
    for later in "$@"; do
        if grep -qF -- "$later" "$log"; then
            fail "$name" "the run went on after the interrupt: \"$later\""
        fi
    done
    if [ -n "$(ls -A "$folder/tmp")" ]; then
        fail "$name" "temporary files are left: $(ls -A "$folder/tmp")"
    fi
    echo "== interrupted at \"$marker\": status $status"
    cat "$log"
}

interrupt_at sql "The first deliverable over SQL" "The same session over COM" \
    "The second deliverable" "The main job ran"
interrupt_at com "The same session over COM" "The second deliverable" "The main job ran"
interrupt_at tivano "The second deliverable" "The main job ran"

# A server stand-in that does not end on SIGTERM is killed after it; the
# interrupt does not wait for it for ever.  Its build has only the two
# programs that the first session starts.
stubborn="$work/stubborn-build"
mkdir -p "$stubborn/tools/vantrel-standin" "$stubborn/tools/ztxhost"
printf '#!/bin/sh\ntrap "" TERM\necho "daemon port 1"\nexec sleep 600\n' \
    >"$stubborn/tools/vantrel-standin/vantrel-standin"
printf '#!/bin/sh\nexec sleep 600\n' >"$stubborn/tools/ztxhost/ztxhost"
chmod +x "$stubborn/tools/vantrel-standin/vantrel-standin" "$stubborn/tools/ztxhost/ztxhost"
built="$stubborn" interrupt_at stubborn_standin "The first deliverable over SQL" \
    "The same session over COM" "The main job ran"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "every session ended at the interrupt"
