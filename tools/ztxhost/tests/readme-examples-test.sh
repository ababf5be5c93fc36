#!/usr/bin/env bash
# Runs the example commands of README.md as a reader would: the stand-in
# started by hand as the README starts it, then, in their order, every
# command of its code blocks that starts with build/release/, export,
# ZTX_REGISTRY_FILE=, printf or REZEZUVIV_OPTIONS=, each of which must end
# with status 0 and print something (but an export and a command that writes
# into a file).  Lines ending in "\" go on in the next.
#
#     readme-examples-test.sh BUILD_DIR SOURCE_DIR
#
# The commands run in a folder of their own, whose name holds a blank, in
# which build/release is BUILD_DIR and tools and scripts are the source's,
# so that they run as written.  Two things change: the stand-in listens on a
# free port, which takes the place of 4521, and the Tivano stand-in's
# registry file names a store of the sample made afresh for the test, so
# that the examples leave the build's store to the tests that use it.
set -uo pipefail
build_dir="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
source "$source_dir/scripts/standin.sh"
# The folder's name holds a blank, as a user's may: a path that an example
# hands on unquoted falls apart there.
work="$(mktemp -d "${TMPDIR:-/tmp}/readme examples.XXXXXX")"
finish() {
    stop_standin
    rm -rf "$work"
}
trap finish EXIT

# mirror SOURCE TARGET: the folder TARGET holds a link to each entry of
# SOURCE.
mirror() {
    local entry
    mkdir -p "$2"
    for entry in "$1"/*; do
        ln -s "$entry" "$2/${entry##*/}"
    done
}
release="$work/build/release"
mirror "$build_dir" "$release"
rm "$release/tools"
mirror "$build_dir/tools" "$release/tools"
rm "$release/tools/tivano-standin"
mirror "$build_dir/tools/tivano-standin" "$release/tools/tivano-standin"
rm "$release/tools/tivano-standin/tivano-standin.reg"
"$build_dir/tools/tivano-standin/tivano-samples" --store "$work/orderbook.store" || exit 1
sed -e '/^\[HKCR\\TivanoStandin\\Store\]$/{n;s|.*|@ = "'"$work/orderbook.store"'"|}' \
    "$build_dir/tools/tivano-standin/tivano-standin.reg" >"$release/tools/tivano-standin/tivano-standin.reg"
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
    elif [[ "$line" =~ ^\ {4}(build/release/|export\ |ZTX_REGISTRY_FILE=|printf\ |REZEZUVIV_OPTIONS=) ]]; then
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
    # An export prints nothing, nor does a command that writes into a file;
    # every other example shows something.
    if [ "$status" -ne 0 ] || { [ ! -s out.txt ] && [[ "$command" != export* ]] &&
        [[ "$command" != *" > "* ]]; }; then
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
