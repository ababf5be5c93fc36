#!/usr/bin/env bash
# The stand-in's tools as a new user first runs them: help on the standard
# output and success, a wrong command line its usage and status 2, a folder
# or file that cannot be written a message and status 1; no option is ever
# taken for a folder to write into.
#     tools-usage-test.sh TIVANO_SAMPLES TIVANO_JAVA_MACHINE
set -u
samples=$1
java=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: > plain-file
failures=0

# Each case: status wanted, text the output must hold, then the command.
check() {
    local want=$1 text=$2
    shift 2
    local output status
    output=$("$@" 2>&1)
    status=$?
    if [[ $status -ne $want || $output != *"$text"* ]]; then
        echo "FAILED: $* -> status $status (wanted $want), output: $output"
        failures=$((failures + 1))
    fi
}

check 0 "usage: tivano-samples FOLDER" "$samples" --help
check 0 "usage: tivano-samples FOLDER" "$samples" -h
check 2 "usage: tivano-samples FOLDER" "$samples"
check 2 "usage: tivano-samples FOLDER" "$samples" --folder here
check 2 "usage: tivano-samples FOLDER" "$samples" --bogus
check 2 "usage: tivano-samples FOLDER" "$samples" --store
check 1 "plain-file/samples cannot be made" "$samples" plain-file/samples
check 1 "tivano-samples: " "$samples" --store plain-file/orders.store
check 0 "usage: tivano-java-machine FOLDER" "$java" --help
check 2 "usage: tivano-java-machine FOLDER" "$java"
check 2 "usage: tivano-java-machine FOLDER" "$java" --bogus
check 1 "tivano-java-machine: " "$java" plain-file/system

# Nothing was written where an option stood.
leftovers=$(ls -A | grep -v '^plain-file$')
if [[ -n $leftovers ]]; then
    echo "FAILED: the tools left behind: $leftovers"
    failures=$((failures + 1))
fi
exit $((failures > 0))
