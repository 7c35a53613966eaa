#!/usr/bin/env bash
# Starts the built program in a real X server of its own and uses it as a person would, with xdotool: clicks the count buttons and "execute", closes the closing box, and
# checks the folders written beside the program. Input made during a run must be dropped.
# Windows are found by the program's process and their UTF-8 title (_NET_WM_NAME), so the
# test works on a machine with no locale set, where old-style titles are not UTF-8.
set -euo pipefail

program=$1
unset QT_QPA_PLATFORM
# xdotool reads and prints titles through the locale; C.UTF-8 is always there.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
cleanup() {
    kill "${pid:-}" 2>/dev/null || true
    kill "${xvfb:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display it picks itself and names on descriptor 3: two test runs at once never
# share one, as they can with xvfb-run's numbering.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

fail() {
    echo "FAIL: $*" >&2
    echo "the program's visible windows: $(titles | tr '\n' ' ')" >&2
    exit 1
}

# "id<TAB>title" for each visible window of the program.
titles() {
    local w
    for w in $(xdotool search --onlyvisible --pid "${pid:-0}" 2>/dev/null); do
        printf '%s\t%s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"
    done
}

window_titled() { # title: prints the window's id, or fails
    titles | awk -F '\t' -v title="$1" '$2 == title { print $1; found = 1; exit } END { exit !found }'
}

wait_for_window() { # title seconds
    for _ in $(seq $(($2 * 10))); do
        window_titled "$1" && return 0
        sleep 0.1
    done
    fail "no window titled '$1' within $2 s"
}

start() { # folder [environment...]: copies the program there and starts it from another folder
    local folder=$1
    shift
    mkdir -p "$folder"
    cp "$program" "$folder/bmpfill"
    (cd "$work/elsewhere" && exec env "$@" "$folder/bmpfill") &
    pid=$!
    window=$(wait_for_window Form1 30)
}

stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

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
    wait_for_window どうでもいいけど 120 >/dev/null
    xdotool key Return
    for _ in $(seq 100); do
        window_titled どうでもいいけど >/dev/null || return 0
        sleep 0.1
    done
    fail "the closing box stayed open"
}

expect_files() { # folder count
    local folder=$1 count=$2 name
    [ -d "$folder" ] || fail "$folder was not created"
    [ "$(find "$folder" -type f | wc -l)" -eq "$count" ] || fail "$folder holds $(find "$folder" -type f | wc -l) files, not $count"
    for ((serial = 1; serial <= count; serial++)); do
        name=$(printf '%s/%04d.bmp' "$folder" "$serial")
        [ "$(stat -c %s "$name")" -eq 2116854 ] || fail "$name is not 2,116,854 bytes"
    done
}

mkdir "$work/elsewhere"
plain=$work/plain
start "$plain"

click down 7
click execute
close_closing_box
expect_files "$plain/kuzu000" 50

same_files() { # folder folder count what
    local serial name
    for ((serial = 1; serial <= $3; serial++)); do
        name=$(printf '%04d.bmp' "$serial")
        cmp -s "$1/$name" "$2/$name" || fail "$name differs $4"
    done
}

# The command line writes the same bytes as the window, and finds the window's files whole.
mkdir "$work/cli"
"$plain/bmpfill" --count 50 --into "$work/cli" >/dev/null || fail "the command line's run failed"
same_files "$work/cli/kuzu000" "$plain/kuzu000" 50 "between the command line and the window"
"$plain/bmpfill" --verify "$plain/kuzu000" >/dev/null || fail "--verify finds fault with a window run's files"

# Return presses the focused button, as Space does; "execute" has the focus since its click.
xdotool key --window "$window" Return
close_closing_box
expect_files "$plain/kuzu001" 50

# A run of 1000 images lasts long enough for input to queue up in the X server while it
# holds the window. Dropped, the clicks leave the count at 1000 and start no second run;
# replayed, they would bring it down to 100 and start another run, and the space bar
# (on "execute", which has the focus) would start one or close the closing box.
click up 19
click execute
click down 18 1
click execute 1 1
xdotool key space
wait_for_window どうでもいいけど 120 >/dev/null
sleep 1
window_titled どうでもいいけど >/dev/null || fail "the closing box closed by itself: input made during the run reached it"
close_closing_box
sleep 1
window_titled どうでもいいけど >/dev/null && fail "a second run started from input made during the first"
expect_files "$plain/kuzu002" 1000
[ ! -e "$plain/kuzu003" ] || fail "input made during a run started another run"
rm -rf "$plain/kuzu002"

# From 1000, 18 clicks down give 100; had the earlier clicks counted, the floor would give 50.
# kuzu002 is free again, and the lowest free number is the one a run takes.
click down 18
click execute
close_closing_box
expect_files "$plain/kuzu002" 100

# A signal during a run (a logout, a kill): the program ends with 128 + the signal, and a file it
# was writing is cut where it was, keeping no space past its bytes.
click up 18
click execute
for _ in $(seq 500); do
    [ -e "$plain/kuzu003/0002.bmp" ] && break
    sleep 0.01
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
((status == 143)) || fail "a SIGTERM during a run ended the program with $status, not 143"
for name in "$plain"/kuzu003/*.bmp; do
    read -r size blocks < <(stat -c '%s %b' "$name")
    ((blocks * 512 <= (size + 4095) / 4096 * 4096)) || fail "$name keeps $((blocks * 512)) bytes for its $size"
done

# A folder named in Latin-1 and Shift-JIS bytes, with spaces, at display scale 2: the window
# lies wholly on the 800 x 600 screen, and the files go beside the program, the same bytes
# as at scale 1, and nowhere else.
odd=$work/$'caf\xe9 \x83\x65\x83\x58\x83\x67 dir'
start "$odd" QT_SCALE_FACTOR=2
eval "$(xdotool getwindowgeometry --shell "$window")"
((X >= 0 && Y >= 0 && X + WIDTH <= 800 && Y + HEIGHT <= 600)) ||
    fail "at scale 2 the window lies at $X,$Y, $WIDTH x $HEIGHT, off the 800 x 600 screen"
# The controls are twice as far in at scale 2.
xdotool mousemove --window "$window" 210 272 click --repeat 7 --delay 120 1
xdotool mousemove --window "$window" 186 88 click 1
close_closing_box
expect_files "$odd/kuzu000" 50
same_files "$odd/kuzu000" "$plain/kuzu000" 50 "between display scales 1 and 2"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "a run wrote into the folder it was started from: $(ls -A "$work/elsewhere")"
stop

echo "1 passed, 0 failed"
