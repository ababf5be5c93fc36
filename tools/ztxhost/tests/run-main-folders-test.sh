#!/usr/bin/env bash
# Runs the main job whole, on the programs of a build, from folders whose
# names hold a blank: the clone's, the build's and the one the user stands
# in, which is not the clone's root.  From there the user names the build by
# a relative path and asks for the call log in its usual place; the run holds
# that every session ran, that the build was found from where the user
# stands, and that the call log it names, read from there, is the one it
# wrote.
#
#     run-main-folders-test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build_dir="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
source "$source_dir/scripts/tests/checks.sh"

clone="$work/a clone"
mkdir -p "$clone"
cp -r "$source_dir/scripts" "$clone/scripts"
ln -s "$source_dir/tools" "$clone/tools"
user_folder="$work/where I stand"
mkdir -p "$user_folder/tmp"
ln -s "$build_dir" "$user_folder/my build"

cd "$user_folder" || exit 1
RUN_MAIN_TEST_MARK="$$" TMPDIR="$user_folder/tmp" \
    "../a clone/scripts/run-main.sh" --built "my build" --call-log >out.txt 2>err.txt
status=$?
cat out.txt err.txt

[ "$status" -eq 0 ] || fail main_job "status $status, not 0"
mapfile -t lines <out.txt
last="${lines[${#lines[@]} - 1]:-}"
[ "$last" = "The main job ran: the first deliverable over SQL and over COM, the second over Tivano." ] ||
    fail main_job "the run did not end with its summary but with \"$last\""

# "Call log: PATH (N lines)", PATH named from where the user stands.
call_log_line="$(grep '^Call log: ' out.txt)"
shown="${call_log_line#Call log: }"
shown="${shown% (* lines)}"
if [ -z "$call_log_line" ]; then
    fail call_log "the run did not say where its call log is"
elif [ ! -f "$shown" ]; then
    fail call_log "the call log named, $shown, is no file seen from where the user stands"
elif ! [ "$shown" -ef "$clone/build/nx-calls.log" ]; then
    fail call_log "the call log named, $shown, is not build/nx-calls.log of the clone"
else
    mapfile -t logged <"$shown"
    [[ "$call_log_line" == *" (${#logged[@]} lines)" ]] ||
        fail call_log "\"$call_log_line\" does not count the file's ${#logged[@]} lines"
    [ "${#logged[@]}" -gt 0 ] || fail call_log "the call log is empty"
fi

left="$(marked_processes "$$")"
[ -z "$left" ] || fail main_job "processes the run started are left: $(echo $left)"
[ -z "$(ls -A tmp)" ] || fail main_job "temporary files are left: $(ls -A tmp)"

end_checks "the main job ran from folders whose names hold a blank"
