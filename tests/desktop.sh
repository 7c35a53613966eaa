# Sourced by the tests that use a real window as a person would: an X server of their own, the
# windows on it by title, clicks on the form's controls with xdotool, and the files a run leaves.
# The test sets `work` (a temporary folder) first, and `pid` to the program it started; with
# `by_pid=yes` only that process's windows count (Wine's windows belong to no pid of ours).

# An X server on a display it picks itself and names on descriptor 3: two test runs at once never
# share one, as they can with xvfb-run's numbering. The test kills $xvfb when it ends.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(cat "$work/display")
}

fail() {
    echo "FAIL: $*" >&2
    echo "the visible windows: $(titles | tr '\n' ' ')" >&2
    exit 1
}

# "id<TAB>title" for each visible window. Titles are read as UTF-8 (_NET_WM_NAME), so the tests
# work on a machine with no locale set, where old-style titles are not UTF-8.
titles() {
    local w which=(--name .)
    [ "${by_pid:-}" = yes ] && which=(--pid "${pid:-0}")
    for w in $(xdotool search --onlyvisible "${which[@]}" 2>/dev/null); do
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

wait_gone() { # title
    for _ in $(seq 100); do
        window_titled "$1" >/dev/null || return 0
        sleep 0.1
    done
    fail "the box '$1' stayed open"
}

# Waits for a box, then presses OK: Return, since the box has the focus.
press_ok() { # title
    wait_for_window "$1" 120 >/dev/null
    xdotool key Return
    wait_gone "$1"
}

# The centres of the form's controls, inside $window.
click() { # control [times] [delay in ms]
    local x y
    case $1 in
        execute) x=93 y=44 ;;
        up) x=88 y=136 ;;
        down) x=105 y=136 ;;
    esac
    xdotool mousemove --window "$window" "$x" "$y" click --repeat "${2:-1}" --delay "${3:-120}" 1
}

expect_files() { # folder count
    local folder=$1 count=$2 serial name
    [ -d "$folder" ] || fail "$folder was not created"
    [ "$(find "$folder" -type f | wc -l)" -eq "$count" ] || fail "$folder holds $(find "$folder" -type f | wc -l) files, not $count"
    for ((serial = 1; serial <= count; serial++)); do
        name=$(printf '%s/%04d.bmp' "$folder" "$serial")
        [ "$(stat -c %s "$name")" -eq 2116854 ] || fail "$name is not 2,116,854 bytes"
    done
}

same_files() { # folder folder count what
    local serial name
    for ((serial = 1; serial <= $3; serial++)); do
        name=$(printf '%04d.bmp' "$serial")
        cmp -s "$1/$name" "$2/$name" || fail "$name differs $4"
    done
}
