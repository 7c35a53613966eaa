#!/usr/bin/env bash
# bmpfill.exe's window under Wine, in an X server of its own, used as a person would with xdotool:
# a run of 50 beside the program, the count buttons at their ends, input made during a run
# dropped, the refusal box on a small volume, and the error box for a plain file named kuzu000.
# Files are compared with the Linux program's when it is given (third argument).
set -euo pipefail

# The part on a small volume is a test of its own, for ctest to count as skipped where it cannot run.
part=$1
program=$2
linux=${3:-}
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
cleanup() {
    kill "${pid:-}" 2>/dev/null || true
    wait "${pid:-}" 2>/dev/null || true
    kill "${xvfb:-}" 2>/dev/null || true
    mountpoint -q "$work/small" 2>/dev/null && umount "$work/small"
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../desktop.sh"
start_x_server
# Wine's desktop belongs to its server, which takes the display of the program that starts it:
# the one a console program left behind has none, and this window would have nowhere to go.
wineserver --wait

start() { # folder: copies the program there and starts it from another folder
    mkdir -p "$1"
    cp "$program" "$1/bmpfill.exe"
    (cd "$work/elsewhere" && exec wine "$1/bmpfill.exe") &
    pid=$!
    window=$(wait_for_window Form1)
}

stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

mkdir "$work/elsewhere"

# A volume with too little room: the refusal box names what is left, and the empty folder stays.
small_volume() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the refusal on a small volume needs root, to mount a tmpfs"
        exit 77
    fi
    mkdir -p "$work/small"
    mount -t tmpfs -o size=100m tmpfs "$work/small"
    start "$work/small"
    click execute
    refusal_shown() {
        refusal=$(titles | awk -F '\t' '$2 ~ /^ハードディスクの残[0-9]+MB$/ { print $2 }')
        [ -n "$refusal" ]
    }
    wait_until "the refusal box" refusal_shown
    press_ok "$refusal"
    [ -d "$work/small/kuzu000" ] && [ -z "$(ls -A "$work/small/kuzu000")" ] || fail "the refused run's folder is not there, empty"
    stop
    echo "PASS"
    exit 0
}
[ "$part" = small-volume ] && small_volume

# A run of 50, as the user reaches it: seven clicks down from 400.
start "$work/plain"
click down 7
click execute
press_ok どうでもいいけど
expect_files "$work/plain/kuzu000" 50
# The files any machine can check with sha256sum (the README has them), and, with the Linux
# program at hand, all 50 byte for byte.
[ "$(sha256sum < "$work/plain/kuzu000/0001.bmp" | cut -c1-64)" = 7aa2d36fc91f3fb218de8679656f69544d14f82bfc76cdca5ed6e7c0f3032408 ] ||
    fail "0001.bmp is not the file every machine writes"
[ "$(sha256sum < "$work/plain/kuzu000/0042.bmp" | cut -c1-64)" = dfa709c14ac397057d0c6c9588068757c2d053e7b52a5affaa339a461a9871e6 ] ||
    fail "0042.bmp is not the file every machine writes"
if [ -n "$linux" ]; then
    mkdir "$work/linux"
    "$linux" --count 50 --into "$work/linux" >/dev/null
    same_files "$work/plain/kuzu000" "$work/linux/kuzu000" 50 "from the Linux program's"
fi

# The count stops at 50 going down and goes up by 50 from there: the next run writes 100.
click down 2
click up
click execute
press_ok どうでもいいけど
expect_files "$work/plain/kuzu001" 100

click up 18
input_made_during_a_run_is_dropped "$work/plain"
stop

# A plain file where the folder would go: the default error box, and nothing written through it.
mkdir -p "$work/blocked"
printf 'mine' > "$work/blocked/kuzu000"
start "$work/blocked"
click execute
press_ok bmpfill
[ "$(cat "$work/blocked/kuzu000")" = mine ] || fail "the file kuzu000 was changed"
[ "$(find "$work/blocked" -mindepth 1 | wc -l)" -eq 2 ] || fail "something was written beside the program"
stop

echo "PASS"
