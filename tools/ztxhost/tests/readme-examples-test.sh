#!/usr/bin/env bash
# Runs the example commands of README.md as a reader would: the stand-in
# started by hand as the README starts it, then, in their order, every
# command of its code blocks that starts with build/release/, export or
# REZEZUVIV_OPTIONS=, each of which must end with status 0 and print
# something.  Lines ending in "\" go on in the next.
#
#     readme-examples-test.sh BUILD_DIR SOURCE_DIR
#
# The commands run in a folder of their own in which build/release is
# BUILD_DIR and tools and scripts are the source's, so that they run as
# written; the one change is the port: the stand-in listens on a free one,
# which takes the place of 4521.
set -uo pipefail
build_dir="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
source "$source_dir/scripts/standin.sh"
work="$(mktemp -d)"
finish() {
    stop_standin
    rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/build"
ln -s "$build_dir" "$work/build/release"
ln -s "$source_dir/tools" "$work/tools"
ln -s "$source_dir/scripts" "$work/scripts"
cd "$work" || exit 1

# The commands of the README's code blocks (indented by four blanks), one a
# line, continuations joined.
commands=()
command=""
while IFS= read -r line; do
    if [ -n "$command" ]; then
        command+=" ${line#"${line%%[! ]*}"}"
    elif [[ "$line" =~ ^\ {4}(build/release/|export\ |REZEZUVIV_OPTIONS=) ]]; then
        command="${line:4}"
    else
        continue
    fi
    if [[ "$command" == *\\ ]]; then
        command="${command%\\}"
    else
        commands+=("$command")
        command=""
    fi
done <"$source_dir/README.md"

standin_line=""
for command in "${commands[@]}"; do
    if [[ "$command" == build/release/tools/vantrel-standin/vantrel-standin* ]]; then
        standin_line="$command"
    fi
done
if [ -z "$standin_line" ] || [[ "$standin_line" != *" &" ]]; then
    echo "FAILED: README.md shows no line that starts the stand-in in the background"
    exit 1
fi
if [ "${#commands[@]}" -lt 8 ]; then
    echo "FAILED: only ${#commands[@]} example command(s) found in README.md"
    exit 1
fi

# The stand-in as the README starts it, on a free port.
read -ra standin_words <<<"${standin_line% &}"
if ! start_standin standin.out "${standin_words[@]}" --port 0; then
    echo "FAILED: the stand-in did not start: $(cat standin.out)"
    exit 1
fi
port="$standin_port"

failures=0
for command in "${commands[@]}"; do
    [ "$command" = "$standin_line" ] && continue
    command="${command//4521/$port}"
    echo "\$ $command"
    eval "$command" >out.txt 2>err.txt </dev/null
    status=$?
    head -c 600 out.txt
    echo
    # An export prints nothing; every other example shows something.
    if [ "$status" -ne 0 ] || { [ ! -s out.txt ] && [[ "$command" != export* ]]; }; then
        echo "FAILED with status $status:"
        cat err.txt
        failures=$((failures + 1))
    fi
done
if [ "$failures" -ne 0 ]; then
    echo "$failures example(s) failed"
    exit 1
fi
echo "all ${#commands[@]} examples ran"
