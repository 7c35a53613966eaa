#!/usr/bin/env bash
# What a user is handed, bmpfill-windows.zip, as Windows shows it: in each program's Properties its
# own file name, description, product, company, copyright and version, in English and Japanese,
# and an icon from 16 to 256 pixels; the programs without their debug information, which stays in
# the build beside them, named in each for a debugger; each still runs; the readmes as every
# Notepad reads them. Read as windres and objdump read a program.
set -euo pipefail

zip=$1 windres=$2 objdump=$3 version=$4
export LC_ALL=C.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/wine.sh"

cmake -E chdir "$work" cmake -E tar xf "$zip"
[ "$(ls "$work" | tr '\n' ' ')" = "README-en.txt README-ja.txt bmpfill.com bmpfill.exe " ] || fail "the zip holds: $(ls "$work")"

for name in bmpfill.exe bmpfill.com; do
    program=$work/$name
    "$windres" -i "$program" -O rc >"$work/$name.rc"
    internal=bmpfill
    [ "$name" = bmpfill.com ] && internal=bmpfill_console
    # Each value, in both languages' blocks.
    for value in "\"CompanyName\", \"bmpfill\"" "\"ProductName\", \"bmpfill\"" "\"OriginalFilename\", \"$name\"" \
        "\"InternalName\", \"$internal\"" "\"LegalCopyright\", L\"Copyright \\251 2026 bmpfill\"" \
        "\"FileVersion\", \"$version.0.0\"" "\"ProductVersion\", \"$version.0.0\""; do
        [ "$(grep -cF "VALUE $value" "$work/$name.rc")" -eq 2 ] || fail "$name does not say $value in English and Japanese: $(sed -n '/VERSIONINFO/,/^END/p' "$work/$name.rc")"
    done
    grep -qF 'VALUE "Translation", 0x409, 1200, 0x411, 1200' "$work/$name.rc" || fail "$name's languages are: $(grep Translation "$work/$name.rc")"
    # The icon's sizes, from the widths in its directory (octal; 256 is written 0).
    sizes=$(sed -n '/RT_GROUP_ICON/,/^END/p' "$work/$name.rc" | grep -o '^ *"\\[0-7]*' | tr -d ' "\\' |
        while read -r octal; do echo $((8#$octal == 0 ? 256 : 8#$octal)); done | tr '\n' ' ')
    [ "$sizes" = "16 20 24 32 40 48 64 96 128 256 " ] || fail "$name's icon has the sizes $sizes"
    # No debug information nor symbols; where it is, named for a debugger.
    "$objdump" -h "$program" | grep -q ' \.debug_' && fail "$name holds debug information: $("$objdump" -h "$program" | grep debug)"
    "$objdump" -t "$program" | grep -qx 'no symbols' || fail "$name holds symbols"
    debuglink=$("$objdump" -s -j .gnu_debuglink "$program" | sed -n 's/^ [0-9a-f]* [0-9a-f ]*  //p' | tr -d '\n')
    [[ $debuglink == "$name.debug."* ]] || fail "$name names its debug information as $debuglink"
    "$objdump" -h "$(dirname "$zip")/$name.debug" | grep -q ' \.debug_info ' || fail "$name.debug in the build holds no debug information"
    "$objdump" -x "$program" | sed -n '/^Characteristics/,/^$/p'
    # Stripped, it runs as it did.
    [ "$(wine "$program" --version)" = "bmpfill $version" ] || fail "$name from the zip does not run"
done

for readme in "$work"/README-*.txt; do
    [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$(basename "$readme") does not start with the UTF-8 mark"
    ! tr -d '\r' <"$readme" | cmp -s - "$readme" && [ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] ||
        fail "$(basename "$readme") has lines that do not end in CR LF"
    grep -qF '.\bmpfill' "$readme" || fail "$(basename "$readme") does not tell PowerShell's users to type .\\bmpfill"
done
echo "PASS"
