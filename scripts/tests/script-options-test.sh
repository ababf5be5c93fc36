#!/usr/bin/env bash
# What the two set-up scripts make of their options and of JOBS: run-main.sh
# tells its options on --help and refuses others, and run-tests.sh runs as
# many compile jobs and tests at once as JOBS asks, every processor without
# it.  A copy of the scripts runs with made-up package, build and test tools
# first in PATH, which write down how they were called, so that nothing is
# installed, built or tested.
#
#     script-options-test.sh SOURCE_DIR
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
source "$source_dir/scripts/tests/checks.sh"

cp -r "$source_dir/scripts" "$work/scripts"
mkdir -p "$work/bin"
calls="$work/calls.txt"
for tool in cmake ctest apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$work/bin/$tool"
done
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

# run NAME JOBS SCRIPT ARGUMENT...: runs a script of the copy with JOBS set
# (unset when "-"); leaves its status, output and error stream in `status`,
# `out`, `err`, and what the tools were asked in $calls.  The script starts
# in a folder of the test's own, which holds none of the paths it is given:
# a script names a path that lies in its starting folder from there, so
# the test's own starting folder (one that holds TMPDIR) would change what
# it says.
mkdir -p "$work/start"
run() {
    local name="$1" jobs="$2" script="$3"
    shift 3
    rm -f "$calls"
    touch "$calls"
    if [ "$jobs" = - ]; then
        (cd "$work/start" && unset JOBS && "$work/scripts/$script" "$@" >"$work/out" 2>"$work/err")
    else
        (cd "$work/start" && JOBS="$jobs" "$work/scripts/$script" "$@" >"$work/out" 2>"$work/err")
    fi
    status=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
    echo "== $name: status $status"
    cat "$work/out" "$work/err"
}

expect_status() {
    [ "$status" -eq "$2" ] || fail "$1" "status $status, not $2"
}

# ---- run-main.sh: --help and what it refuses -------------------------------
run help - run-main.sh --help
expect_status help 0
[[ "$out" == "usage: scripts/run-main.sh "* ]] || fail help "the help does not begin with the usage line"
for told in --catalogue --call-log --built --help JOBS Ctrl-C 130; do
    grep -qF -- "$told" <<<"${out#*$'\n'}" || fail help "the help does not tell $told"
done
[ -z "$err" ] || fail help "the help wrote to the error stream"
[ -s "$calls" ] && fail help "the help ran $(cat "$calls")"

# Each refusal: its name, JOBS, its arguments (separated by ";"), and the
# text its message holds.  A folder that is no build is told as such before
# anything starts.
mkdir -p "$work/no build"
refusals=(
    "unknown_option|-|--verbose|unknown option \"--verbose\""
    "built_without_folder|-|--built|--built wants the folder of a build"
    "built_no_build|-|--built;$work/no build|--built: $work/no build is not a build of the project: it has no tools/"
    "jobs_zero|0||JOBS wants a number of jobs from 1 up, not \"0\""
    "jobs_word|four||JOBS wants a number of jobs from 1 up, not \"four\""
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name jobs argument message <<<"$row"
    IFS=';' read -r -a arguments <<<"$argument"
    run "run_main_$name" "$jobs" run-main.sh "${arguments[@]}"
    expect_status "run_main_$name" 2
    [[ "$err" == *"$message"* ]] || fail "run_main_$name" "the error stream does not say: $message"
    if [ "$name" = unknown_option ] && [[ "$err" != *"usage: scripts/run-main.sh"* ]]; then
        fail "run_main_$name" "no usage line on the error stream"
    fi
    [ -s "$calls" ] && fail "run_main_$name" "the script went on: $(cat "$calls")"
done

# ---- run-tests.sh: JOBS ----------------------------------------------------
# Every build and every test run of both configurations takes the jobs asked.
check_jobs() {
    local name="$1" wanted="$2" line taken builds=0 tests=0
    while IFS= read -r line; do
        case "$line" in
            "cmake --build "*) builds=$((builds + 1)) ;;
            "ctest "*) tests=$((tests + 1)) ;;
            *) continue ;;
        esac
        taken="$(sed -n 's/.* -j \([^ ]*\).*/\1/p' <<<"$line")"
        [ "$taken" = "$wanted" ] || fail "$name" "\"$line\" takes ${taken:-every processor}, not $wanted"
    done <"$calls"
    [ "$builds" -eq 2 ] && [ "$tests" -eq 2 ] ||
        fail "$name" "$builds builds and $tests test runs, not 2 of each"
}

run run_tests_jobs_two 2 run-tests.sh
expect_status run_tests_jobs_two 0
check_jobs run_tests_jobs_two 2

run run_tests_every_processor - run-tests.sh
expect_status run_tests_every_processor 0
check_jobs run_tests_every_processor "$(nproc)"

run run_tests_jobs_word four run-tests.sh
expect_status run_tests_jobs_word 2
[[ "$err" == *'run-tests: JOBS wants a number of jobs from 1 up, not "four"'* ]] ||
    fail run_tests_jobs_word "the error stream does not say what JOBS wants"
[ -s "$calls" ] && fail run_tests_jobs_word "the script went on: $(cat "$calls")"

end_checks "both scripts take their options and JOBS as they say"
