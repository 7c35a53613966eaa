#!/usr/bin/env bash
# Starts the built program in a real X server of its own and uses it as a person would, with
# xdotool: clicks the count buttons and "execute", closes the closing box, and checks the folders
# written beside the program. Input made during a run must be dropped. The program's windows are
# told from others by its process (see desktop.sh).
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
# Without one, Qt makes /tmp/runtime-USER and leaves it.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

source "$(dirname "$0")/desktop.sh"
by_pid=yes
start_x_server

start() { # folder [environment...]: copies the program there and starts it from another folder
    local folder=$1
    shift
    mkdir -p "$folder"
    cp "$program" "$folder/bmpfill"
    (cd "$work/elsewhere" && exec env "$@" "$folder/bmpfill" 2>"$work/program.err") &
    pid=$!
    window=$(wait_for_window Form1)
}

stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

mkdir "$work/elsewhere"
plain=$work/plain
start "$plain"

click down 7
click execute
press_ok どうでもいいけど
expect_files "$plain/kuzu000" 50


# The command line writes the same bytes as the window, and finds the window's files whole.
mkdir "$work/cli"
"$plain/bmpfill" --count 50 --into "$work/cli" >/dev/null || fail "the command line's run failed"
same_files "$work/cli/kuzu000" "$plain/kuzu000" 50 "between the command line and the window"
"$plain/bmpfill" --verify "$plain/kuzu000" >/dev/null || fail "--verify finds fault with a window run's files"

# Return presses the focused button, as Space does; "execute" has the focus since its click.
xdotool key --window "$window" Return
press_ok どうでもいいけど
expect_files "$plain/kuzu001" 50

click up 19
input_made_during_a_run_is_dropped "$plain"

# A signal during a run (a logout, a kill): the program ends with 128 + the signal, and a file it
# was writing is cut where it was, keeping no space past its bytes.
click up 18
click execute
wait_until "$plain/kuzu003/0002.bmp" test -e "$plain/kuzu003/0002.bmp"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
((status == 143)) || fail "a SIGTERM during a run ended the program with $status, not 143"
# The blocks that hold a file's bytes or are kept for it, from its own map: what ext4 takes for the
# map itself once a file lies in more pieces than its inode holds (a reading back writes out the
# places it reads first) is not the file's. filefrag by its path: /usr/sbin is on no normal user's PATH.
for name in "$plain"/kuzu003/*.bmp; do
    size=$(stat -c %s "$name")
    blocks=$(/usr/sbin/filefrag -e -b4096 "$name" | awk -F: '$1 ~ /^ *[0-9]+$/ { split($4, length_, " "); sum += length_[1] } END { print sum + 0 }')
    ((blocks * 4096 <= (size + 4095) / 4096 * 4096)) || fail "$name keeps $((blocks * 4096)) bytes for its $size"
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
press_ok どうでもいいけど
expect_files "$odd/kuzu000" 50
same_files "$odd/kuzu000" "$plain/kuzu000" 50 "between display scales 1 and 2"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "a run wrote into the folder it was started from: $(ls -A "$work/elsewhere")"
stop

echo "1 passed, 0 failed"
