#!/usr/bin/env bash
# Builds the project and runs its main job: starts the Vantrel server
# stand-in with the sample order book in its object store on free ports, lets
# the framework host load the first deliverable (libZTXA10-Vant211.so),
# connect through it and run the session of scripts/main-job.steps (classes,
# an iteration with a filter and an order, a new customer with an order and
# its lines committed in one transaction, the delta that saw it, a service
# with its progress), and stops the stand-in again.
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
cmake --build build/release -j "$(nproc)" --target vantrel-standin ztxhost nx-catalogue

source scripts/standin.sh
standin_out="$(mktemp)"
finish() {
    stop_standin
    rm -f "$standin_out"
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

if [ -n "$call_log" ]; then
    if [ ! -f "$call_log" ]; then
        echo "run-main: the call log $call_log was not written" >&2
        exit 1
    fi
    echo
    echo "Call log: $call_log ($(wc -l <"$call_log") lines)"
fi
