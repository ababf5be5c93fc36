# Sourced by the tests of the scripts: `work` is a folder of the test's own,
# removed when it ends; `fail NAME TEXT` notes a failed check; `end_checks
# TEXT` ends the test, with status 1 and the number of failed checks, or
# with 0 and TEXT; `marked_processes MARK` lists the processes, not yet
# ended, whose environment holds RUN_MAIN_TEST_MARK=MARK; `made_up_build
# DIR` makes a build of made-up programs for the main job's script.
#
# The folder's name holds a blank: every path that a script hands on is
# quoted, and the tests hold it to that.
work="$(mktemp -d "${TMPDIR:-/tmp}/script test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED ($1): $2"
    failures=$((failures + 1))
}

end_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
}

marked_processes() {
    local environment
    # One that has ended keeps no environment to read.
    while IFS= read -r environment; do
        environment="${environment#/proc/}"
        echo "${environment%/environ}"
    done < <(grep -lzxF -- "RUN_MAIN_TEST_MARK=$1" /proc/[0-9]*/environ 2>/dev/null)
}

# made_up_program DIR NAME BODY: writes the program NAME of the build in DIR,
# a bash script with BODY.
made_up_program() {
    mkdir -p "$(dirname "$1/$2")"
    printf '#!/bin/bash\n%s\n' "$3" >"$1/$2"
    chmod +x "$1/$2"
}

# made_up_build DIR: every file that the main job takes from a build, in DIR:
# the server stand-in says its port and serves until it is stopped, the host
# reads its steps and says it ran, the samples' writer does nothing, and the
# libraries and the registry file are there.
made_up_build() {
    made_up_program "$1" tools/vantrel-standin/vantrel-standin 'echo "daemon port 1"; exec sleep 600'
    made_up_program "$1" tools/ztxhost/ztxhost 'cat >/dev/null; echo "the host ran"'
    made_up_program "$1" tools/tivano-standin/tivano-samples 'exit 0'
    made_up_program "$1" tools/catalogue-example/nx-catalogue 'echo "the catalogue"'
    mkdir -p "$1/ztx"
    touch "$1/ztx/libZTXA10-Vant211.so" "$1/ztx/libvantrel_dcom.so" "$1/ztx/libZTXA10-Tivano.so"
    printf '%s\n' 'ZTXREG 1' '[HKCR\TivanoStandin\Store]' '@ = "orderbook.store"' \
        >"$1/tools/tivano-standin/tivano-standin.reg"
}
