#!/usr/bin/env bash
# Starts the built program in a real X server (run under xvfb-run) and uses it as a person
# would, with xdotool: clicks the count buttons and "execute", closes the closing box, and
# checks the folders written beside the program. Input made during a run must be dropped.
set -euo pipefail

program=$1
unset QT_QPA_PLATFORM
work=$(mktemp -d)
cleanup() {
    kill "${pid:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cp "$program" "$work/bmpfill"
"$work/bmpfill" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) || fail "no window"

# Centres of the controls, inside the window.
click() { # control [times]
    local x y
    case $1 in
        execute) x=93 y=44 ;;
        up) x=88 y=136 ;;
        down) x=105 y=136 ;;
    esac
    xdotool mousemove --window "$window" "$x" "$y" click --repeat "${2:-1}" --delay "${3:-120}" 1
}

# Waits for the box a run closes with, then presses OK (Return: the box has the focus).
close_closing_box() {
    timeout 120 xdotool search --sync --onlyvisible --name "^どうでもいいけど$" >/dev/null ||
        fail "no closing box"
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^どうでもいいけど$' >/dev/null || return 0
        sleep 0.1
    done
    fail "the closing box stayed open"
}

expect_files() { # folder count
    local folder=$work/$1 count=$2 name
    [ -d "$folder" ] || fail "$1 was not created"
    [ "$(find "$folder" -type f | wc -l)" -eq "$count" ] || fail "$1 holds $(find "$folder" -type f | wc -l) files, not $count"
    for ((serial = 1; serial <= count; serial++)); do
        name=$(printf '%s/%04d.bmp' "$folder" "$serial")
        [ "$(stat -c %s "$name")" -eq 2116854 ] || fail "$name is not 2,116,854 bytes"
    done
}

click down 7
click execute
close_closing_box
expect_files kuzu000 50

click execute
close_closing_box
expect_files kuzu001 50

# A run of 1000 images lasts long enough for input to queue up in the X server while it
# holds the window. Dropped, the clicks leave the count at 1000 and start no second run;
# replayed, they would bring it down to 100 and start another run, and the space bar
# (on "execute", which has the focus) would start one or close the closing box.
click up 19
click execute
click down 18 1
click execute 1 1
xdotool key space
timeout 120 xdotool search --sync --onlyvisible --name '^どうでもいいけど$' >/dev/null || fail "no closing box"
sleep 1
xdotool search --onlyvisible --name '^どうでもいいけど$' >/dev/null ||
    fail "the closing box closed by itself: input made during the run reached it"
close_closing_box
sleep 1
xdotool search --onlyvisible --name '^どうでもいいけど$' >/dev/null && fail "a second run started from input made during the first"
expect_files kuzu002 1000
[ ! -e "$work/kuzu003" ] || fail "input made during a run started another run"
rm -rf "$work/kuzu002"

# From 1000, 18 clicks down give 100; had the earlier clicks counted, the floor would give 50.
# kuzu002 is free again, and the lowest free number is the one a run takes.
click down 18
click execute
close_closing_box
expect_files kuzu002 100

echo "1 passed, 0 failed"
