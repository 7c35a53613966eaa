#!/usr/bin/env bash
# bmpfill.com started as Explorer starts it, in a console of its own: `start` makes one, as a
# double-click or a folder dropped onto the program does. It says what it is, or how to check the
# dropped folder (and writes nothing there), and its console stays until a key is pressed, then
# closes. Under Wine in an X server of its own, where the console is a window; the text is read
# from the console itself (console_text, the second argument).
set -euo pipefail

program=$1
console_text=$2
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
cleanup() {
    leave_desktop
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../desktop.sh"
source "$(dirname "$0")/wine.sh"
wine_desktop
japanese_windows
mkdir "$work/bin"
cp "$program" "$work/bin/bmpfill.com"
twin=$(windows "$work/bin/bmpfill.com")
title="bmpfill.com: コマンドライン版 / the command-line twin"

# Blanks and line ends taken away: a console of 80 columns breaks a long path's line anywhere.
squeezed() {
    tr -d ' \n\r'
}

explorer_start() { # expected exit code, arguments...: checks the text shown against standard input
    local expected=$1 code=0
    shift
    squeezed >"$work/expected"
    (cd "$work" && exec wine start /wait "$twin" "$@") &
    pid=$!
    # The title the program gives its console once it knows it is alone there: only then may
    # console_text join the console, which would no longer be the program's alone.
    wait_for_window "$title" >/dev/null
    # Wine's console draws its first rows again as it settles: the text as a whole, once shown.
    text_shown() {
        wine "$console_text" "$twin" >"$work/seen" 2>"$work/console_text.err" && squeezed <"$work/seen" | cmp -s - "$work/expected"
    }
    until text_shown; do
        ((SECONDS < deadline)) || fail "the console shows, when the test's time ran out: $(cat "$work/seen" "$work/console_text.err")"
        sleep 0.1
    done
    # Its text shown, the program waits: it is still there however long one takes to read.
    running "$pid" || fail "the program ended without waiting for a key"
    # Wine may give the console's window another id as it settles: the key goes to the one shown now.
    press_a_key() {
        local console
        running "$pid" || return 0
        console=$(window_titled "$title") && xdotool key --window "$console" space 2>/dev/null
    }
    wait_until "a key pressed in the console" press_a_key
    wait "$pid" || code=$?
    pid=
    [ "$code" -eq "$expected" ] || fail "after a key the program ended with $code, not $expected"
    wait_gone "$title"
}

# A double-click.
explorer_start 0 <<TEXT
bmpfill.com は bmpfill のコマンドライン版で、スクリプトから使うものです。
ウィンドウで使うには、bmpfill.exe をダブルクリックしてください。
使い方は、コマンドプロンプトで次のように入力すると表示されます:
  "$twin" --help

bmpfill.com is the command-line twin of bmpfill, for scripts.
For the window, double-click bmpfill.exe.
For how to use it, type this in the command prompt:
  "$twin" --help

何かキーを押すと閉じます。 Press any key to close.
TEXT

# A folder dropped onto it: the command that checks it, and nothing written there.
mkdir "$work/テスト"
folder=$(windows "$work/テスト")
explorer_start 64 "$folder" <<TEXT
bmpfill.com はコマンドライン版で、ドロップされたフォルダには何もしません。
ファイルを確かめるには、コマンドプロンプトで次のように入力します:
  "$twin" --verify "$folder"
書き込むには、フォルダを bmpfill.exe にドロップしてください。

bmpfill.com is the command-line twin, and does nothing with a dropped folder.
To check the files in that folder, type this in the command prompt:
  "$twin" --verify "$folder"
To write files into it, drop the folder onto bmpfill.exe instead.

何かキーを押すと閉じます。 Press any key to close.
TEXT
[ -z "$(ls -A "$work/テスト")" ] || fail "the dropped folder holds $(ls "$work/テスト")"

echo "PASS"
