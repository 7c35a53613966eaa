#!/usr/bin/env bash
# bmpfill.com in a batch file that captures the folder it prints, as its authors write them: in
# cmd, in a console (on a pseudo-terminal), on a Japanese Windows, in a folder named in Japanese,
# under the console's code page 932 and after "chcp 65001". What the batch file reads back names
# the folder the run wrote, which it finds and checks; a folder whose name the code page cannot
# hold is said to be so, never given as another folder.
#
# Wine's cmd (8.0) reads a command's output in `for /f` a byte to a character whatever the code
# page, where Windows' cmd reads it in the console's code page: under Wine no program can hand a
# Japanese name to `for /f`, which is held here only on a folder named in ASCII. `set /p` from a
# file is read in the console's code page, as on Windows, but Wine's takes in the whole file, not
# its first line: the batch file keeps as many characters of it as the folder's line has.
set -euo pipefail

program=$1
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/wine.sh"
wineserver --wait
japanese_windows

mkdir "$work/bin"
cp "$program" "$work/bin/bmpfill.com"
# %1 the code page, %2 how many characters the folder's line has.
sed 's/$/\r/' >"$work/bin/capture.bat" <<'BAT'
@echo off
chcp %1 >nul
set DIR=
for /f "delims=" %%d in ('"%~dp0bmpfill.com" --count 1 --into .') do if not defined DIR set "DIR=%%d"
>"%~dp0for.txt" echo %DIR%
"%~dp0bmpfill.com" --count 1 --into . >"%~dp0out.txt"
set /p LINES=<"%~dp0out.txt"
call set "DIR=%%LINES:~0,%2%%"
if exist "%DIR%\0001.bmp" (set FOUND=found) else (set FOUND=missing)
"%~dp0bmpfill.com" --verify "%DIR%" >nul 2>&1
>"%~dp0result.txt" echo %FOUND% %ERRORLEVEL%
BAT

capture() { # code page, folder: runs the batch file in that folder; what it read back in $work/bin
    local line
    mkdir -p "$2"
    line=$(windows "$2/kuzu001")
    rm -f "$work/bin/"{for,out,result}.txt
    # cmd ends with the code of the batch file's last program, --verify's, which result.txt holds.
    (cd "$2" && script -qefc "$(printf '%q ' wine cmd /c "$(windows "$work/bin/capture.bat")" "$1" "${#line}")" /dev/null \
        </dev/null >"$work/console" 2>&1) || true
    [ -f "$work/bin/result.txt" ] || fail "the batch file in $2 under code page $1 did not end: $(cat "$work/console")"
}

# What the batch file said, as the code page's bytes taken back to UTF-8.
said() { # code page, file
    case $1 in
        932) iconv -f CP932 -t UTF-8 "$2" | tr -d '\r' ;;
        65001) tr -d '\r' <"$2" ;;
    esac
}

for codepage in 932 65001; do
    # A folder named in Japanese: code page 932 holds it, as UTF-8 does.
    folder=$work/$codepage/テスト
    capture "$codepage" "$folder"
    [ "$(said "$codepage" "$work/bin/out.txt" | head -1)" = "$(windows "$folder/kuzu001")" ] ||
        fail "under code page $codepage the folder is printed as $(head -1 "$work/bin/out.txt" | od -An -c)"
    [ "$(tr -d '\r' <"$work/bin/result.txt")" = "found 0" ] ||
        fail "under code page $codepage the batch file read back a folder it $(cat "$work/bin/result.txt") (found, --verify's code)"
    echo "code page $codepage, $folder: the batch file read $(said "$codepage" "$work/bin/out.txt" | head -1), $(tr -d '\r' <"$work/bin/result.txt")"

    # A yen sign, which code page 932 lacks: its best fit would be the backslash, and the folder
    # "1" in "x". There the line says it cannot be written; UTF-8 holds it.
    folder=$work/$codepage/x¥1
    capture "$codepage" "$folder"
    if [ "$codepage" = 932 ]; then
        [ "$(said 932 "$work/bin/out.txt" | head -1)" = 'bmpfill: this line cannot be written in code page 932, which lacks a character of it (after "chcp 65001" it is written in UTF-8)' ] ||
            fail "under code page 932 the folder x¥1 is printed as $(said 932 "$work/bin/out.txt" | head -1)"
        [ "$(tr -d '\r' <"$work/bin/result.txt")" = "missing 2" ] || fail "under code page 932 the batch file found a folder: $(cat "$work/bin/result.txt")"
        [ ! -e "$work/$codepage/x" ] || fail "a folder x was made"
    else
        [ "$(tr -d '\r' <"$work/bin/result.txt")" = "found 0" ] || fail "under code page 65001 x¥1 came back as $(said 65001 "$work/bin/out.txt" | head -1)"
    fi
    echo "code page $codepage, $folder: the batch file read $(said "$codepage" "$work/bin/out.txt" | head -1), $(tr -d '\r' <"$work/bin/result.txt")"

    # for /f, on a name Wine's cmd reads whole: the first line is the folder.
    folder=$work/$codepage/plain
    capture "$codepage" "$folder"
    [ "$(tr -d '\r' <"$work/bin/for.txt")" = "$(windows "$folder/kuzu000")" ] || fail "for /f under code page $codepage read $(cat "$work/bin/for.txt")"
    [ "$(tr -d '\r' <"$work/bin/result.txt")" = "found 0" ] || fail "under code page $codepage the batch file read back $(cat "$work/bin/result.txt")"
done
echo "PASS"
