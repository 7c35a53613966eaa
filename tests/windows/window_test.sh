#!/usr/bin/env bash
# bmpfill.exe's window under Wine, in an X server of its own, used as a person would with xdotool:
# a run of 50 beside the program, the count buttons at their ends, input made during a run
# dropped, a folder dropped onto the program, the refusal box on a small volume, a plain file named
# kuzu000 passed over, and a session that ends during a run (end_session, the fourth argument, sends
# what Windows sends at logoff), in the window and on the command line (its console twin, the
# third). Files are compared with the Linux program's when it is given (fifth argument).
set -euo pipefail

# The part on a small volume is a test of its own, for ctest to count as skipped where it cannot run.
part=$1
program=$2
console_twin=$3
end_session=$4
linux=${5:-}
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
cleanup() {
    leave_desktop
    # Wine's server lets go of a killed program's handles in its own time: taken away lazily where
    # the volume is still held, it goes as they are let go.
    mountpoint -q "$work/small" 2>/dev/null && { umount "$work/small" 2>/dev/null || umount -l "$work/small"; }
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../desktop.sh"
source "$(dirname "$0")/wine.sh"
wine_desktop

start() { # folder [argument]: copies the program there and starts it from another folder
    mkdir -p "$1"
    cp "$program" "$1/bmpfill.exe"
    (cd "$work/elsewhere" && exec wine "$1/bmpfill.exe" "${@:2}") &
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

# A folder dropped onto the program (Explorer starts it with the folder's path): the window's
# runs go there, not beside the program.
mkdir "$work/dropped"
start "$work/plain" "$(windows "$work/dropped")"
click down 7
click execute
press_ok どうでもいいけど
expect_files "$work/dropped/kuzu000" 50
[ ! -e "$work/plain/kuzu003" ] || fail "the dropped folder's run went beside the program"
stop

# The session ends during a run of 1000: the window cuts the files under way before it lets
# Windows end the process (nothing is written once it has answered), then closes with 129.
start "$work/session"
click up 12
click execute
wait_for_files "$work/session/kuzu000" 3
[ "$(wine "$end_session" TForm1)" = ended ] || fail "the window did not answer the session's end"
find "$work/session/kuzu000" -name '*.bmp' -printf '%f %s\n' | sort >"$work/answered"
code=0
wait "$pid" || code=$?
[ "$code" -eq 129 ] || fail "the window ended with $code, not 129, when the session ended"
find "$work/session/kuzu000" -name '*.bmp' -printf '%f %s\n' | sort | cmp -s - "$work/answered" ||
    fail "files were written after the window answered the session's end"
[ "$(wc -l <"$work/answered")" -lt 1000 ] || fail "the run was not cut"

# The command line, too, through a hidden window of its own: its folder and what is left are
# printed, every file is whole or named as cut, and it ends with 129.
mkdir "$work/session-cli"
wine "$console_twin" --count 3000 --into "$(windows "$work/session-cli")" >"$work/out" 2>"$work/err" &
run=$!
wait_for_files "$work/session-cli" 3
wine "$end_session" "bmpfill session" >/dev/null
code=0
wait "$run" || code=$?
[ "$code" -eq 129 ] || fail "the command line ended with $code, not 129, when the session ended; it said: $(cat "$work/err")"
[ "$(cat "$work/out")" = "$(windows "$work/session-cli/kuzu000")" ] || fail "the folder is printed as: $(cat "$work/out")"
ended_whole_or_said_cut "$work/session-cli/kuzu000" 3000 "$work/err"

# A plain file where the folder would go takes its number: the run goes on to kuzu001, and
# nothing is written through the file.
mkdir -p "$work/blocked"
printf 'mine' > "$work/blocked/kuzu000"
start "$work/blocked"
click down 7
click execute
press_ok どうでもいいけど
expect_files "$work/blocked/kuzu001" 50
[ "$(cat "$work/blocked/kuzu000")" = mine ] || fail "the file kuzu000 was changed"
stop

echo "PASS"
