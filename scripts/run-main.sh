#!/usr/bin/env bash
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
# stand-in names.
#
#     scripts/run-main.sh [--catalogue] [--call-log [FILE]]
#
# --catalogue runs the second example instead: nx-catalogue, a plain client of
# the NX client API, prints the same server's catalogue.
# --call-log writes every client-API call to FILE (build/nx-calls.log when no
# file is given; a relative FILE is taken from the folder the script is
# started in) and says where it is.
set -euo pipefail
caller_dir="$PWD"
cd "$(dirname "$0")/.."

usage="usage: scripts/run-main.sh [--catalogue] [--call-log [FILE]]"
call_log=""
example="host"
while [ $# -gt 0 ]; do
    case "$1" in
        --call-log)
            call_log="build/nx-calls.log"
            if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then
                call_log="$2"
                [ "${call_log#/}" = "$call_log" ] && call_log="$caller_dir/$call_log"
                shift
            fi
            ;;
        --catalogue)
            example="catalogue"
            ;;
        *)
            echo "$usage" >&2
            exit 2
            ;;
    esac
    shift
done

# A call log that cannot be written would leave nothing to read after the
# whole run; its folder is tried before anything is built.
if [ -n "$call_log" ]; then
    log_dir="$(dirname "$call_log")"
    if ! mkdir -p "$log_dir" 2>/dev/null || ! probe="$(mktemp "$log_dir/.nx-calls.XXXXXX" 2>/dev/null)"; then
        echo "run-main: the call log $call_log cannot be written: no file can be made in $log_dir" >&2
        exit 1
    fi
    rm -f "$probe"
fi

source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target vantrel-standin ztxhost nx-catalogue \
    vantrel_dcom
cmake --build build/release -j "$(nproc)" --target ZTXA10-Tivano tivano_samples \
    tivano_java_machine

source scripts/standin.sh
standin_out="$(mktemp)"
com_folder="$(mktemp -d)"
finish() {
    stop_standin
    rm -f "$standin_out"
    rm -rf "$com_folder"
}
trap finish EXIT

if ! start_standin "$standin_out" build/release/tools/vantrel-standin/vantrel-standin --port 0 \
    --schema tools/vantrel-standin/samples/orderbook.schema; then
    echo "run-main: the server stand-in did not start: $(cat "$standin_out")" >&2
    exit 1
fi
port="$standin_port"

if [ -n "$call_log" ]; then
    rm -f "$call_log"
    export REZEZUVIV_OPTIONS="/LogFile:\"$call_log\""
fi

echo
if [ "$example" = "catalogue" ]; then
    # The password goes through the environment: on the command line every
    # local user would read it in the process list.
    NX_PASSWORD=secret build/release/tools/catalogue-example/nx-catalogue --port "$port" \
        --server Vantrel --user Admin
else
    # The connect needs the port, known only now; the session follows it.
    {
        echo info
        echo "connect Host=127.0.0.1;Port=$port Server=Vantrel User=Admin Password=secret"
        cat scripts/main-job.steps
    } | build/release/tools/ztxhost/ztxhost --steps - build/release/ztx/libZTXA10-Vant211.so
fi

# ---- The first deliverable over COM ----------------------------------------
# The COM stand-in finds the server's DCOM face through a registry file: both
# of the face's classes are served by the in-process library, over a store in
# memory made from the sample schema.
write_com_registry() {
    local face="$PWD/build/release/ztx/libvantrel_dcom.so"
    local schema="$PWD/tools/vantrel-standin/samples/orderbook.schema"
    local clsid
    echo "ZTXREG 1"
    for clsid in 6B765301-5653-4B56-8A20-565300000001 6B765302-5653-4B56-8A20-565300000002; do
        echo "[HKCR\\CLSID\\{$clsid}\\InprocServer32]"
        echo "@ = \"$face\""
        echo "\"Schema\" = \"$schema\""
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
    local registry="$com_folder/vantrel-dcom.reg"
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
    } | ZTX_REGISTRY_FILE="$registry" build/release/tools/ztxhost/ztxhost --steps - \
        build/release/ztx/libZTXA10-Vant211.so
}

failed_sessions=""
if [ "$example" = "host" ] && ! run_com_session; then
    failed_sessions="$failed_sessions COM"
fi
# ---- End of the first deliverable over COM ---------------------------------

# ---- The second deliverable ------------------------------------------------
# The host loads the Tivano adapter, which reaches the integration layer's
# stand-in through the registry file that the build writes; here a copy of it
# names a store of the sample order book in a temporary folder, so that the
# session starts afresh and leaves the build's store alone.  Two host runs
# share one delta file: the second sees what changed since the first.
tivano_folder="$(mktemp -d)"
trap 'finish; rm -rf "$tivano_folder"' EXIT

run_tivano_session() {
    local standin="$PWD/build/release/tools/tivano-standin"
    local registry="$tivano_folder/tivano-standin.reg"
    local store="$tivano_folder/orderbook.store"
    local deltas="$tivano_folder/sales.delta"
    sed -e '/^\[HKCR\\TivanoStandin\\Store\]$/{n;s#.*#@ = "'"$store"'"#}' \
        "$standin/tivano-standin.reg" >"$registry" || return 1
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
            echo "connect DQXPath=$standin/samples User=alice Password=secret"
            cat "scripts/tivano-job-$run-run.steps"
        } | ZTX_REGISTRY_FILE="$registry" build/release/tools/ztxhost/ztxhost \
            --delta-file "$deltas" --steps - build/release/ztx/libZTXA10-Tivano.so || return 1
    done
}

if [ "$example" = "host" ] && ! run_tivano_session; then
    failed_sessions="$failed_sessions Tivano"
fi
# ---- End of the second deliverable -----------------------------------------

if [ -n "$call_log" ]; then
    if [ ! -f "$call_log" ]; then
        echo "run-main: the call log $call_log was not written" >&2
        exit 1
    fi
    echo
    echo "Call log: $call_log ($(wc -l <"$call_log") lines)"
fi

if [ -n "$failed_sessions" ]; then
    echo "run-main: a session failed:$failed_sessions" >&2
    exit 1
fi
