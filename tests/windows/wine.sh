# Sourced by the tests of bmpfill.exe under Wine: paths as the program there names them, and what
# a run that was ended leaves. The test sets `work` first.

# desktop.sh, where sourced first, has its own, which also names the windows on the screen.
declare -F fail >/dev/null || fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# With desktop.sh: an X server of the test's own, and a Wine server that starts on it.
wine_desktop() {
    start_x_server
    # Wine's desktop belongs to its server, which takes the display of the program that starts it:
    # the one a console program left behind has none, and a window would have nowhere to go.
    wineserver --wait
}

windows() { # a path here as the program there names it: Wine shows / as drive Z:
    printf 'Z:%s' "${1//\//\\}"
}

wait_for_files() { # folder count: waits until folder holds count files, or the test's time (its ctest TIMEOUT) is nearly up
    until [ "$(find "$1" -name '*.bmp' 2>/dev/null | wc -l)" -ge "$2" ]; do
        ((SECONDS < ${BMPFILL_TEST_SECONDS:-300} - 10)) || fail "$1 held fewer than $2 files within the test's time"
        sleep 0.1
    done
}

# An ended run of `count` into folder said on standard error (`err`) how many files it finished:
# that many are whole, and every other file there is named as cut short.
ended_whole_or_said_cut() { # folder count err
    local whole name
    grep -Eq "^bmpfill: interrupted after [0-9]+ of $2 files; " "$3" || fail "the interruption is said as: $(cat "$3")"
    whole=$(sed -E 's/^bmpfill: interrupted after ([0-9]+) of.*/\1/' "$3")
    for name in "$1"/*.bmp; do
        [ "$(stat -c %s "$name")" -eq 2116854 ] || grep -qF "$(basename "$name") is cut short" "$3" ||
            grep -qF "$(basename "$name") are cut short" "$3" || grep -qF "$(basename "$name")," "$3" ||
            grep -qF "$(basename "$name") and" "$3" || fail "$(basename "$name") is cut short but not said to be"
    done
    [ "$(find "$1" -name '*.bmp' -size 2116854c | wc -l)" -eq "$whole" ] || fail "$whole files said whole"
}

# What the programs started after it run as: a Japanese Windows, whose ANSI, OEM and console code
# pages are 932. Wine takes them from the locale, which scripts/prepare made for it in
# build-windows/locale (BMPFILL_LOCALES), since the machine may not have one of its own.
japanese_windows() {
    export LOCPATH=$BMPFILL_LOCALES LC_ALL=ja_JP.UTF-8
}
