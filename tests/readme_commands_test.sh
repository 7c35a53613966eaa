#!/usr/bin/env bash
# Every shell command a README shows runs, and ends as the README says, so that none goes stale.
#   readme_commands_test.sh PROGRAM README
#
# What runs, and how:
# - Each ```sh block of the README, in its order, as one script in one shell: a command sees what
#   the commands before it made, and `$?` is the status of the command before it. A block indented
#   in a list runs as well, its indent taken off.
# - A command is a line, or the lines up to where the shell has read a whole command (a `case` up to
#   its `esac`; a line ending in a backslash with the next). Blank lines and comments are none.
# - A command must end with status 0, unless its comment starts with "exit N" (README.md) or
#   "終了コード N" (README.ja.md): then with N.
# - A block is not run when the line above its opening fence is
#       <!-- not run: REASON -->
#   (one that opens the window, installs packages, sets up the machine), nor the block on a README's
#   first line, where no line can stand above it (./run and ./test: the set-up that built what is
#   tested here). Each block left out is said, with its reason.
# - The places the READMEs write to stand for volumes of this test's own, each a tmpfs, and
#   build/bmpfill for PROGRAM:
#       /media/$USER/LABEL   a USB stick    (stick, 800 MB)
#       /mnt/disk            a disk         (disk, 600 MB)
#       /mnt/backup          a backup disk  (backup, 200 MB)
#   Their sizes are what the READMEs' commands need in turn: the stick filled to its last file,
#   emptied, then a run of 100 images and a fill to the reserve of 500 MB; the disk filled to its
#   reserve and copied onto the backup, refused a run, then filled down to 100 MB. Any other place
#   under /media or /mnt in a command fails the test, until it is given a volume here.
# Mounting needs root: as any other user the test says why it is skipped, and exits 77.
set -euo pipefail
program=$(realpath "$1") readme=$2
name=$(basename "$readme")

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the commands of $name write onto a USB stick, a disk and a backup, tmpfs volumes here, which only root may mount"
    exit 77
fi

work=$(mktemp -d)
volumes=(stick:800m disk:600m backup:200m)
cleanup() {
    local volume
    for volume in "${volumes[@]}"; do
        volume=$work/${volume%%:*}
        if mountpoint -q "$volume" 2>/dev/null; then
            umount "$volume" 2>/dev/null || umount -l "$volume"
        fi
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The paths are pasted into the commands as they stand, so they must need no quoting.
[[ $work =~ ^[A-Za-z0-9/._-]+$ ]] || { echo "the scratch folder $work has characters a shell would read; set TMPDIR to a plainer one"; exit 1; }
for volume in "${volumes[@]}"; do
    mkdir "$work/${volume%%:*}"
    mount -t tmpfs -o "size=${volume#*:}" tmpfs "$work/${volume%%:*}"
done
mkdir "$work/here"
places=("build/bmpfill" "$program" '/media/$USER/LABEL' "$work/stick" "/mnt/disk" "$work/disk" "/mnt/backup" "$work/backup")
echo "Standing in for the README's places:"
for ((i = 0; i < ${#places[@]}; i += 2)); do
    echo "  ${places[i]}: ${places[i + 1]}"
done

# The script the commands make, each followed by the check of its status.
script=$work/commands.sh
faults=0
fail() {
    echo "FAIL $name:$*"
    faults=$((faults + 1))
}
cat >"$script" <<'EOF'
status=0 faults=0
check() { # README line, the status it says, the status it ended with
    if [ "$3" -eq "$2" ]; then
        echo "  ended with $3, as the README says"
    else
        echo "FAIL $README_NAME:$1: ended with $3; the README says $2"
        faults=$((faults + 1))
    fi
}
EOF
commands=0
add_command() { # README line, its text as the README has it
    local line=$1 text=$2 expected=0 ran rest i
    if [[ $text =~ \#[[:space:]]*(exit|終了コード)[[:space:]]+([0-9]+) ]]; then
        expected=${BASH_REMATCH[2]}
    fi
    ran=$text rest=$text
    for ((i = 0; i < ${#places[@]}; i += 2)); do
        ran=${ran//"${places[i]}"/"${places[i + 1]}"}
        rest=${rest//"${places[i]}"/}
    done
    if [[ $rest =~ (/media/|/mnt/)[^[:space:]]* ]]; then
        fail "$line: names ${BASH_REMATCH[0]}, a place this test has no volume for"
        return
    fi
    {
        printf 'printf "\\n%%s\\n" %q\n' "$name:$line:"
        printf 'printf "$ %%s\\n" %q\n' "$text"
        echo '(exit "$status")'
        printf '%s\n' "$ran"
        echo 'status=$?'
        echo "check $line $expected \"\$status\""
    } >>"$script"
    commands=$((commands + 1))
}

# Reads the README's blocks into the script.
number=0 above="" fenced=0 running=0 indent=0 pending="" pending_line=0
while IFS= read -r text || [ -n "$text" ]; do
    number=$((number + 1))
    if ((!fenced)); then
        if [[ $text =~ ^([[:space:]]*)\`\`\`(.*)$ ]]; then
            fenced=1 running=0 indent=${#BASH_REMATCH[1]}
            if [ "${BASH_REMATCH[2]}" = sh ]; then
                if ((number == 1)); then
                    echo "not run ($name:1): the set-up the README opens with, which built what is tested here"
                elif [[ $above =~ ^[[:space:]]*\<!--\ not\ run:\ (.*)\ --\>$ ]]; then
                    echo "not run ($name:$number): ${BASH_REMATCH[1]}"
                else
                    running=1
                fi
            fi
        fi
        above=$text
        continue
    fi
    if [[ $text =~ ^[[:space:]]*\`\`\`[[:space:]]*$ ]]; then
        [ -z "$pending" ] || fail "$pending_line: the command does not end inside its block"
        fenced=0 running=0 pending="" above=$text
        continue
    fi
    ((running)) || continue
    line_text=$text
    [[ ${text:0:indent} =~ ^\ *$ ]] && line_text=${text:indent}
    if [ -z "$pending" ]; then
        [[ $line_text =~ ^[[:space:]]*(#.*)?$ ]] && continue
        pending=$line_text pending_line=$number
    else
        pending+=$'\n'$line_text
    fi
    if [[ $line_text != *\\ ]] && bash -n -c "$pending" 2>/dev/null; then
        add_command "$pending_line" "$pending"
        pending=""
    fi
done <"$readme"
((!fenced)) || fail "$number: a code block is not closed"
((commands)) || fail "1: no command to run: no \`\`\`sh block outside the ones not run"
echo 'exit $((faults > 0))' >>"$script"

(cd "$work/here" && README_NAME=$name bash "$script" 2>&1) || faults=$((faults + 1))
if ((faults)); then
    echo "$name: not every command ends as it says; see FAIL above"
    exit 1
fi
echo "$name: its $commands commands ended as it says"
