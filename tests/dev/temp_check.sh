#!/bin/bash
# The temporary-folder check of `./dev test` (temp_private and temp_check,
# read from the script), over a scratch folder standing for the system's:
# what another run makes there meanwhile passes, a file left in the run's
# private folder and an entry bearing the run's mark fail.
set -u
dev=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source <(sed -n '/^temp_private() {/,/^}/p; /^temp_check() {/,/^}/p' "$dev")

nothing() { :; }
other_runs() {
    mkdir "$system_temp/kr-dev-test-Zz9Zz9" "$system_temp/kr-view-hooks-Ab12Cd"
    touch "$system_temp/kr-net-77-1"
}
left_in_private() { touch "$TMPDIR/left"; }
marked_in_system() { mkdir "$system_temp/kr-pad-view-$KR_TEST_RUN"; }

failed=0
# verdict NAME WANT STEP: a run (its private folder, STEP, its check) answers WANT.
verdict() {
    (TMPDIR=$scratch && temp_private && "$3" && temp_check) 2>/dev/null
    got=$?
    [ "$got" -eq "$2" ] || { echo "temp check: $1: answered $got, not $2"; failed=1; }
    rm -rf "${scratch:?}"/*
}
verdict "nothing made" 0 nothing
verdict "other runs' entries meanwhile" 0 other_runs
verdict "a file left in the private folder" 1 left_in_private
verdict "an entry of this run in the system folder" 1 marked_in_system
[ $failed -eq 0 ] && echo "temp check agrees"
exit $failed
