# Sourced by the tests of the scripts: `work` is a folder of the test's own,
# removed when it ends; `fail NAME TEXT` notes a failed check; `end_checks
# TEXT` ends the test, with status 1 and the number of failed checks, or
# with 0 and TEXT.
work="$(mktemp -d)"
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
