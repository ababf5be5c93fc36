#!/usr/bin/env bash
# Runs the fetch and round-trip benchmark (docs/benchmarks.md): builds
# sqlclient_fetch_bench and the server stand-in, starts a PostgreSQL 15 of its
# own in a temporary folder on a loopback port and the stand-in serving
# generated rows, runs the benchmark against both, then once more against the
# stand-in's object store holding the same rows as objects, and stops them
# again.
#
#     bench/run-fetch-bench.sh [--runs N] [--windows 100,512] [--round-trips N] ...
#
# Arguments go to sqlclient_fetch_bench; ROWS (default 1000000) sets the
# number of rows both servers hold.  Every process runs on one processor,
# FETCH_BENCH_CPU (default the last one; "none" lets them move): in a
# virtual machine, waking a thread on another, idle processor can cost tens of
# microseconds, more than the exchange that is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libpq-dev postgresql-15

rows=${ROWS:-1000000}
cpu=${FETCH_BENCH_CPU:-$(($(nproc) - 1))}
pin=()
[ "$cpu" != none ] && pin=(taskset -c "$cpu")
build=build/release
pgbin=/usr/lib/postgresql/15/bin

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target sqlclient_fetch_bench vantrel-standin

work=$(mktemp -d /tmp/fetch-bench.XXXXXX)
standin_pid=
pg_started=

# PostgreSQL refuses to run as root: as root, its programs run as the
# postgres user that Debian's package makes, or as nobody without it.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    pg_user=postgres
    getent passwd "$pg_user" >/dev/null || pg_user=nobody
    chown "$pg_user" "$work"
    as_pg=(runuser -u "$pg_user" --)
fi
run_pg() { (cd "$work" && "${pin[@]}" "${as_pg[@]}" "$@"); }

cleanup() {
    if [ -n "$standin_pid" ]; then
        kill "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
    fi
    if [ -n "$pg_started" ]; then
        run_pg "$pgbin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

echo "== PostgreSQL 15 in $work"
if ! run_pg "$pgbin/initdb" -D "$work/pg" -U bench --auth=trust --no-sync -E UTF8 \
    --locale=C >"$work/initdb.log" 2>&1; then
    cat "$work/initdb.log" >&2
    exit 1
fi
pg_port=
for _ in $(seq 10); do
    port=$((20000 + RANDOM % 30000))
    port_in_use "$port" && continue
    if run_pg "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/server.log" -w \
        -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null; then
        pg_port=$port
        pg_started=1
        break
    fi
done
if [ -z "$pg_port" ]; then
    echo "PostgreSQL did not start; its log:" >&2
    cat "$work/pg/server.log" >&2 || true
    exit 1
fi

echo "== The server stand-in with $rows generated rows"
cat >"$work/bench.standin" <<SCRIPT
server Vantrel
version 13
statement SELECT Id, Amount, Label, Stamp FROM BenchRows
column Id INT
column Amount DOUBLE
column Label KCSTRING
column Stamp KCDATETIME
generate $rows
end
statement SELECT Id, Amount, Label, Stamp FROM BenchRows WHERE Id = :Id
param Id INT
column Id INT
column Amount DOUBLE
column Label KCSTRING
column Stamp KCDATETIME
row 42 10.5 row-0000000042-abcdefghijklmnopq "2024-01-01 00:00:42Z"
end
SCRIPT
# Starts the stand-in with the arguments given; sets standin_port.
start_standin() {
    "${pin[@]}" "$build/tools/vantrel-standin/vantrel-standin" --port 0 "$@" \
        >"$work/standin.out" 2>&1 &
    standin_pid=$!
    standin_port=
    for _ in $(seq 1200); do
        standin_port=$(sed -n 's/^daemon port //p' "$work/standin.out")
        [ -n "$standin_port" ] && break
        kill -0 "$standin_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$standin_port" ]; then
        echo "The stand-in did not start:" >&2
        cat "$work/standin.out" >&2
        exit 1
    fi
}

stop_standin() {
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
}

start_standin --script "$work/bench.standin"
echo "== Loading PostgreSQL and measuring${pin:+ on processor $cpu}"
"${pin[@]}" "$build/bench/sqlclient_fetch_bench" --standin-port "$standin_port" \
    --pg "host=127.0.0.1 port=$pg_port user=bench dbname=postgres" --rows "$rows" "$@"
stop_standin

# The same rows as objects of the object store: their record ids are the
# rows' Id (the dialect's id, letter case aside), the other fields are made
# as generated rows are.
cat >"$work/bench.schema" <<SCHEMA
type 1 Real     DOUBLE
type 2 Text     KCSTRING
type 3 DateTime KCDATETIME
class 1 BenchRows
    field Amount Real
    field Label  Text
    field Stamp  DateTime
end
generate BenchRows $rows from 0
SCHEMA
echo
echo "== The stand-in's object store with $rows objects"
start_standin --schema "$work/bench.schema"
"${pin[@]}" "$build/bench/sqlclient_fetch_bench" --standin-port "$standin_port" \
    --rows "$rows" "$@" --readers ours,raw
