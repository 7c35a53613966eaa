#!/usr/bin/env bash
# bmpfill.com, the command line, under Wine as a script on a Japanese Windows would use it: the
# same options, output and exit codes as the Linux program, its output to a file in the code page
# the shells there read it in (932), and files that either program can check. With the Linux
# program given (third argument), both are held side by side.
set -euo pipefail

# The part on a small volume is a test of its own, for ctest to count as skipped where it cannot run.
part=$1
program=$2
linux=${3:-}
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
cleanup() {
    # Wine's server lets go of a killed program's handles in its own time: taken away lazily where
    # the volume is still held, it goes as they are let go.
    mountpoint -q "$work/small" 2>/dev/null && { umount "$work/small" 2>/dev/null || umount -l "$work/small"; }
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/wine.sh"
# The server the test before this one left may still be going away: a program started against it
# then can end at once, saying nothing. Each test starts on a server of its own.
wineserver --wait
japanese_windows

exe() { # arguments...: the program's exit code in $code, its output in $work/out and $work/err
    code=0 said=$work/err
    wine "$program" "$@" >"$work/out.cp932" 2>"$work/err.cp932" || code=$?
    # Read as the shells there read it; bytes that are not code page 932 fail here.
    iconv -f CP932 -t UTF-8 "$work/out.cp932" >"$work/out" || fail "standard output is not in code page 932: $(od -c "$work/out.cp932" | head)"
    iconv -f CP932 -t UTF-8 "$work/err.cp932" >"$work/err" || fail "standard error is not in code page 932: $(od -c "$work/err.cp932" | head)"
}

expect_code() { # expected what
    [ "$code" -eq "$1" ] || fail "$2: exit code $code, not $1; it said: $(cat "$said")"
}

# The refusal and --fill on a volume of 40 MB.
small_volume() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the refusal and --fill on a small volume need root, to mount a tmpfs"
        exit 77
    fi
    mkdir "$work/small"
    mount -t tmpfs -o size=40m tmpfs "$work/small"
    exe --count 50 --into "$(windows "$work/small")"
    expect_code 2 "--count 50 on 40 MB"
    grep -qx 'bmpfill: not enough room: 40 MB free; 50 images need 100 MB above the 500 MB reserve; 0 of 50 written' "$work/err" ||
        fail "the refusal says: $(cat "$work/err")"
    [ -z "$(ls -A "$work/small")" ] || fail "the refused run left its folder"
    exe --fill --into "$(windows "$work/small")" --leave 10
    expect_code 0 "--fill --leave 10"
    grep -qx 'bmpfill: written: [0-9.]* MB at [0-9.]* MB/s' "$work/err" || fail "the fill's verdict is: $(cat "$work/err")"
    free=$(df -B1 --output=avail "$work/small" | tail -1)
    [ "$free" -ge $((10 << 20)) ] && [ "$free" -lt $(((10 << 20) + 2 * 2116854)) ] || fail "--fill left $free bytes free"
    echo "PASS"
    exit 0
}
[ "$part" = small-volume ] && small_volume

# A run into a folder named in Japanese: the folder on the first line, in Shift-JIS (without a
# console, the ANSI code page), the times on the second.
mkdir -p "$work/テスト"
exe --count 50 --into "$(windows "$work/テスト")"
expect_code 0 "--count 50"
[ "$(sed -n 1p "$work/out")" = "$(windows "$work/テスト/kuzu000")" ] || fail "the folder line is $(sed -n 1p "$work/out")"
head -1 "$work/out.cp932" | cmp -s - <(windows "$work/テスト/kuzu000" | iconv -t CP932; echo) ||
    fail "the folder line's bytes are $(head -1 "$work/out.cp932" | od -An -tx1)"
sed -n 2p "$work/out" | grep -Eq '^[^ ].* - [^ ].*$' || fail "the times line is $(sed -n 2p "$work/out")"
[ "$(wc -l < "$work/out")" -eq 2 ] || fail "more than two lines on standard output"
[ "$(find "$work/テスト/kuzu000" -type f | wc -l)" -eq 50 ] || fail "not 50 files"

if [ -n "$linux" ]; then
    mkdir "$work/linux"
    "$linux" --count 50 --into "$work/linux" >/dev/null
    for ((serial = 1; serial <= 50; serial++)); do
        name=$(printf '%04d.bmp' "$serial")
        cmp -s "$work/テスト/kuzu000/$name" "$work/linux/kuzu000/$name" || fail "$name differs from the Linux program's"
    done
    # Files of either program pass the other's check.
    exe --verify "$(windows "$work/linux/kuzu000")"
    expect_code 0 "--verify of the Linux program's files"
    "$linux" --verify "$work/テスト/kuzu000" >/dev/null || fail "the Linux program finds the Windows files faulty"
    # The same help, byte for byte (lines end as on Linux), but for what each system has of its
    # own: how names are printed, and the console's endings in place of signals.
    "$linux" --help >"$work/help-linux"
    exe --help
    expect_code 0 "--help"
    cp "$work/out" "$work/help"
    shared() { sed '/^Names are printed/,/^$/d; /^  any:/,$d' "$1"; }
    cmp -s <(shared "$work/help") <(shared "$work/help-linux") || fail "--help differs from the Linux program's: $(diff <(shared "$work/help-linux") <(shared "$work/help"))"
    for ending in '130 after Ctrl+C' '149 after Ctrl+Break' '129 when the console is closed' 'a backslash as itself'; do
        grep -qF "$ending" "$work/help" || fail "--help does not say \"$ending\": $(cat "$work/help")"
    done
    ! grep -q 'SIGTERM' "$work/help" || fail "--help speaks of SIGTERM, which Windows does not send"
    exe '/?'
    expect_code 0 "/?"
    cmp -s "$work/out" "$work/help" || fail "/? is not --help"
fi

# A changed byte is found and said where; a folder that is not there cannot be checked.
printf 'X' | dd of="$work/テスト/kuzu000/0007.bmp" bs=1 seek=100000 conv=notrunc 2>/dev/null
exe --verify "$(windows "$work/テスト/kuzu000")"
expect_code 1 "--verify of a changed file"
grep -qx '0007.bmp: offset 100000: expected 0xff, found 0x58 (pixel 626, 600)' "$work/out" || fail "the change is said as: $(cat "$work/out")"
tail -2 "$work/out" | head -1 | grep -qx '50 files checked: 49 whole, 1 faulty, 0 missing, 0 other entries, highest serial 0050' ||
    fail "the summary is: $(tail -2 "$work/out" | head -1)"
tail -1 "$work/out" | grep -qx 'data: 98.9 MB of 100.9 MB whole, 2.0 MB damaged, 0.0 MB missing; read at [0-9.]* MB/s; the first loss at 12.1 MB written, whole files after it' ||
    fail "the verdict is: $(tail -1 "$work/out")"
exe --verify "$(windows "$work/nowhere")"
expect_code 2 "--verify of a missing folder"
grep -q "^bmpfill: Cannot open folder \"$(windows "$work/nowhere" | sed 's/\\/\\\\/g')\"\. " "$work/err" || fail "the missing folder is said as: $(cat "$work/err")"

# A unique run, on the medium when it says so, checks whole.
exe --count 3 --unique --sync --into "$(windows "$work")"
expect_code 0 "--count 3 --unique --sync"
exe --verify "$(windows "$work/kuzu000")" --count 3
expect_code 0 "--verify of a unique run"

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C) ends a run as on Linux: exit 130, no file
# started after it, every file whole or named as cut short.
mkdir "$work/stopped"
wine "$program" --count 3000 --into "$(windows "$work/stopped")" >"$work/out" 2>"$work/err" &
run=$!
wait_for_files "$work/stopped" 3
kill -INT "$run"
code=0
wait "$run" || code=$?
expect_code 130 "a run stopped with Ctrl+C"
ended_whole_or_said_cut "$work/stopped/kuzu000" 3000 "$work/err"
rm -rf "$work/stopped"

# In a console (Wine's own, on a pseudo-terminal wide enough for any line, which shows what the
# program wrote to it as UTF-8 text): a line with Japanese in it arrives whole, the same text as in
# a file; the progress line is redrawn in place and ended before the folder is printed.
console() { # arguments...: the program in a console of its own; the text the console showed in $work/console
    code=0 said=$work/console
    script -qefc "stty cols 1000; $(printf '%q ' wine "$program" "$@")" /dev/null </dev/null >"$work/console.raw" 2>&1 || code=$?
    # Wine draws with escape sequences of its own, and may move over a blank rather than write it.
    perl -pe 's/\e\[K\e\[1C/ /g; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r+\n/\n/g' "$work/console.raw" >"$work/console"
}
exe --verify "$(windows "$work/テスト/nowhere")"
console --verify "$(windows "$work/テスト/nowhere")"
expect_code 2 "--verify of a missing folder, in a console"
cmp -s "$work/console" "$work/err" || fail "a console shows $(od -c "$work/console" | tail -5), not what a file gets: $(cat "$work/err")"
console --count 50 --into "$(windows "$work/テスト")"
expect_code 0 "--count 50 in a console"
grep -Eq $'(^|\r)50/50 files, [0-9]+ MB/s, 0\\.0 s left *$' "$work/console" || fail "the progress line ends as: $(od -c "$work/console" | tail -8)"
grep -qxF "$(windows "$work/テスト/kuzu001")" "$work/console" || fail "the folder is shown as: $(cat "$work/console")"
rm -rf "$work/テスト/kuzu001"

# "Z:" is the current folder of drive Z, as cmd reads it, and a blank at a name's end is dropped
# as Windows drops it: the folder checked, written into and shown is the same full one.
mkdir "$work/here"
cd "$work/here"
exe --count 1 --into 'Z:'
expect_code 0 "--count 1 --into Z:"
[ "$(sed -n 1p "$work/out")" = "$(windows "$work/here/kuzu000")" ] || fail "--into Z: shows $(sed -n 1p "$work/out")"
exe --count 1 --into "$(windows "$work/here") "
expect_code 0 "--count 1 into a folder named with a blank at its end"
[ "$(sed -n 1p "$work/out")" = "$(windows "$work/here/kuzu001")" ] || fail "a blank at the end shows $(sed -n 1p "$work/out")"
[ -f "$work/here/kuzu000/0001.bmp" ] && [ -f "$work/here/kuzu001/0001.bmp" ] || fail "the files are not in $work/here: $(find "$work" -name 0001.bmp)"
cd - >/dev/null
rm -rf "$work/here"

# An English Windows (code page 1252) cannot write テスト to a file: the line says so, not a name
# with "?" in it, and the run is done all the same.
LC_ALL=C.UTF-8 wine "$program" --count 1 --into "$(windows "$work/テスト")" >"$work/out" 2>"$work/err" || fail "--count 1 on code page 1252 ended with $?: $(cat "$work/err")"
[ "$(sed -n 1p "$work/out")" = 'bmpfill: this line cannot be written in code page 1252, which lacks a character of it (after "chcp 65001" it is written in UTF-8)' ] ||
    fail "on code page 1252 the folder line is $(sed -n 1p "$work/out")"
[ -f "$work/テスト/kuzu001/0001.bmp" ] || fail "the run on code page 1252 wrote no kuzu001/0001.bmp"

# Usage errors: the problem, the synopsis, 64.
exe --count 0
expect_code 64 "--count 0"
grep -q '^bmpfill: --count takes a whole number from 1 to 9999$' "$work/err" || fail "--count 0 says: $(cat "$work/err")"

echo "PASS"
