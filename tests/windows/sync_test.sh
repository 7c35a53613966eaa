#!/usr/bin/env bash
# --sync beside a program that holds every new file open for reading and shares only reading, as
# a viewer, an indexer, an antivirus or a cloud client does on Windows: the run ends whole, since
# it never opens a file again once written, and --verify reads the held files. Wine enforces the
# sharing rules as Windows does.
set -euo pipefail

program=$1
hold_open=$2
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
holder=
cleanup() {
    if [ -n "$holder" ]; then
        touch "$work/stop"
        wait "$holder" || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/wine.sh"
# The server the test before this one left may still be going away: a program started against it
# then can end at once, saying nothing. Each test starts on a server of its own.
wineserver --wait

held() { # count: waits until the holder holds count files
    until [ "$(grep -c '^held ' "$work/held")" -ge "$1" ]; do
        ((SECONDS < ${BMPFILL_TEST_SECONDS:-300} - 10)) || fail "the holder held $(grep -c '^held ' "$work/held") of the $1 files within the test's time"
        sleep 0.1
    done
}

# Emptied here, not by the holder's redirection: that happens in the background, and held() could
# count the last holder's lines before it does.
: >"$work/held"
wine "$hold_open" "$(windows "$work/kuzu000")" "$(windows "$work/stop")" >>"$work/held" &
holder=$!
code=0
wine "$program" --count 20 --sync --into "$(windows "$work")" >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || fail "--sync beside a reader: exit code $code; it said: $(cat "$work/err")"
# Once the holder has taken every file, whatever it took before the run's end, it still holds them.
held 20
code=0
wine "$program" --verify "$(windows "$work/kuzu000")" --count 20 >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || fail "--verify of held files: exit code $code; it said: $(cat "$work/out" "$work/err")"

# A file held without sharing even reading is said to be held by another program, not blamed on
# the medium or the path, and is not called damaged: the check could not check it (2).
touch "$work/stop"
wait "$holder"
holder=
rm "$work/stop"
: >"$work/held"
wine "$hold_open" "$(windows "$work/kuzu000")" "$(windows "$work/stop")" none >>"$work/held" &
holder=$!
held 20
code=0
wine "$program" --verify "$(windows "$work/kuzu000")" --count 20 >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 2 ] || fail "--verify of files held unshared: exit code $code, not 2"
grep -qF "0007.bmp: Cannot read file \"$(windows "$work/kuzu000/0007.bmp")\". Another program has it open: " "$work/out" ||
    fail "a held file is said as: $(grep 0007 "$work/out")"
grep -q '^0007.bmp: .*; not checked$' "$work/out" || fail "a held file is not said to be unchecked: $(grep 0007 "$work/out")"
grep -qx '20 files checked: 0 whole, 0 faulty, 20 could not be read, 0 missing, 0 other entries, highest serial 0020' "$work/out" ||
    fail "the summary of held files is: $(grep 'checked' "$work/out")"
