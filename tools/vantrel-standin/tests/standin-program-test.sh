#!/usr/bin/env bash
# The stand-in's program as a user starts it: what its help tells, how it
# refuses what it cannot use, and that a store file serves one stand-in at a
# time.
#
#     standin-program-test.sh VANTREL_STANDIN SAMPLES_DIR
set -uo pipefail
standin="$1"
samples="$2"
source "$(dirname "$0")/../../../scripts/standin.sh"
work="$(mktemp -d)"
finish() {
    stop_standin
    rm -rf "$work"
}
trap finish EXIT
failures=0

# expect STATUS TEXT ARGUMENT...: the run ends with STATUS and its output
# holds TEXT.
expect() {
    local status="$1" text="$2"
    shift 2
    local output
    # A stand-in that serves where it should refuse would run for ever; no
    # other run lasts a minute, however loaded the machine.
    output="$(timeout 60 "$standin" "$@" 2>&1 </dev/null)"
    local got=$?
    if [ "$got" != "$status" ] || [[ "$output" != *"$text"* ]]; then
        echo "FAILED: vantrel-standin $*: status $got (not $status), output:"
        echo "$output"
        echo "(wanted: $text)"
        failures=$((failures + 1))
    fi
}

for option in --port --launcher-port --server --version --script --schema --store --help; do
    expect 0 "  $option " --help
done
expect 2 "unknown option --bogus" --bogus
expect 2 "unknown option --bogus" --port 0 --bogus
expect 2 "option --port wants a value" --port
expect 0 "  --version N        the protocol version of the greeting, 2 to 13 (13)" --help
for version in 1 14 500 x; do
    expect 2 "--version wants a protocol version from 2 to 13, not \"$version\"" --port 0 --version "$version"
done
expect 1 "$samples: is a folder, not a file" --port 0 --schema "$samples"
expect 1 "$samples: is a folder, not a file" --port 0 --script "$samples"
printf 'not a database, whatever its name\n' >"$work/junk.db"
expect 1 "junk.db: is not an object store: the file holds no SQLite database" \
    --port 0 --schema "$samples/orderbook.schema" --store "$work/junk.db"
output="$(timeout 60 "$standin" --port 0 --schema "$samples/orderbook.schema" --store "$work/junk.db" 2>&1)"
if [[ "$output" == *SELECT* ]]; then
    echo "FAILED: the refusal of a file that is no database shows a statement: $output"
    failures=$((failures + 1))
fi

# A second stand-in on the store of a running one refuses; the first goes on.
if ! start_standin "$work/first.out" "$standin" --port 0 --schema "$samples/orderbook.schema" \
    --store "$work/book.db"; then
    echo "FAILED: the first stand-in did not start: $(cat "$work/first.out")"
    failures=$((failures + 1))
fi
expect 1 "book.db: is in use by another stand-in" \
    --port 0 --schema "$samples/orderbook.schema" --store "$work/book.db"
if ! kill -0 "$standin_pid" 2>/dev/null; then
    echo "FAILED: the first stand-in ended: $(cat "$work/first.out")"
    failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
