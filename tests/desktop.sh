# Sourced by the tests that use a real window as a person would: an X server of their own, the
# windows on it by title, clicks on the form's controls with xdotool, and the files a run leaves.
# The test sets `work` (a temporary folder) first, and `pid` to the program it started; with
# `by_pid=yes` only that process's windows count (Wine's windows belong to no pid of ours).

# Every wait lasts until what it waits for comes, or until the test's time is nearly up (its ctest
# TIMEOUT, given in BMPFILL_TEST_SECONDS), and then fails saying what it waited for: on a loaded
# machine a program takes as long as it takes to start, and no shorter guess holds.
deadline=$((SECONDS + ${BMPFILL_TEST_SECONDS:-300} - 10))

wait_until() { # what command...: runs the command until it succeeds
    local what=$1
    shift
    until "$@"; do
        ((SECONDS < deadline)) || fail "$what, waited for until the test's time ran out"
        sleep 0.1
    done
}

# An X server on a display it picks itself and names on descriptor 3 once it takes clients: two
# test runs at once never share one, as they can with xvfb-run's numbering. Without -noreset the
# server starts afresh each time its last client leaves (each xdotool that looks for a window, the
# program stopped between two starts), and a program connecting meanwhile finds no display and
# ends: on a loaded machine the fresh start is slow, and the window never showed. The test kills
# $xvfb when it ends.
start_x_server() {
    Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    x_server_ready() {
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended as it started: $(cat "$work/xvfb.log")"
        [ -s "$work/display" ]
    }
    wait_until "Xvfb's display" x_server_ready
    export DISPLAY=:$(cat "$work/display")
}

# Ends the program the test started ($pid) and the X server, for the test's cleanup.
leave_desktop() {
    kill "${pid:-}" 2>/dev/null || true
    wait "${pid:-}" 2>/dev/null || true
    kill "${xvfb:-}" 2>/dev/null || true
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
    # Through the environment, which keeps a backslash as it is (a Windows path in a title).
    titles | title=$1 awk -F '\t' '$2 == ENVIRON["title"] { print $1; found = 1; exit } END { exit !found }'
}

# Whether the process runs: one that ended stays a zombie until the shell that started it waits.
running() { # pid
    local state
    state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}

wait_for_window() { # title: prints the window's id once it shows, or fails; also when $pid ends first
    window_shown() {
        [ "${by_pid:-}" != yes ] || running "$pid" ||
            fail "the program ended before a window titled '$1' showed; it said: $(cat "$work/program.err" 2>/dev/null)"
        window_titled "$1"
    }
    wait_until "a window titled '$1'" window_shown "$1"
}

wait_gone() { # title
    window_gone() { ! window_titled "$1" >/dev/null; }
    wait_until "the box '$1' to close" window_gone "$1"
}

# Waits for a box, then presses OK: Return, since the box has the focus.
press_ok() { # title
    wait_for_window "$1" >/dev/null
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

# With the count at 1000 and kuzu000 and kuzu001 taken in `folder`: a run of 1000 images lasts
# long enough for input to queue up while it holds the window. Dropped, the clicks leave the count
# at 1000 and start no second run; carried out afterwards, they would bring it down to 100 and
# start another, and the space bar (on "execute", which has the focus) would start one or close
# the closing box. Then, from 1000, 18 clicks down give 100 (50 had the earlier ones counted),
# into kuzu002, free again: the lowest free number is the one a run takes.
input_made_during_a_run_is_dropped() { # folder
    click execute
    click down 18 1
    click execute 1 1
    xdotool key space
    wait_for_window どうでもいいけど >/dev/null
    sleep 1
    window_titled どうでもいいけど >/dev/null || fail "the closing box closed by itself: input made during the run reached it"
    press_ok どうでもいいけど
    sleep 1
    window_titled どうでもいいけど >/dev/null && fail "a second run started from input made during the first"
    expect_files "$1/kuzu002" 1000
    [ ! -e "$1/kuzu003" ] || fail "input made during a run started another run"
    rm -rf "$1/kuzu002"
    click down 18
    click execute
    press_ok どうでもいいけど
    expect_files "$1/kuzu002" 100
}
