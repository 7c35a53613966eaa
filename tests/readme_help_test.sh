#!/usr/bin/env bash
# A README's command-line section and `bmpfill --help` name the same options and exit codes, so
# that neither can change without the other. Each one missing is named with where it is missing.
#   readme_help_test.sh PROGRAM README SECTION CODES
# SECTION is the heading of the README's command-line section ("## Command line"), CODES the
# heading of its exit codes inside it ("### Exit codes"). An option is a --name anywhere in the
# section; an exit code is a number, or "128 + N", anywhere under CODES, as in --help's
# "Exit status:" paragraph: keep other numbers out of both.
set -euo pipefail
program=$1 readme=$2 section=$3 codes=$4

help=$("$program" --help)

# The lines under `heading` up to the next heading of its level or above, outside code blocks
# (where "# " starts a comment).
under() {
    awk -v heading="$1" '
        /^```/ { fenced = !fenced }
        !fenced && /^#+ / {
            level = index($0, " ") - 1
            if (inside && level <= depth) exit
            if ($0 == heading) { inside = 1; depth = level; found = 1; next }
        }
        inside { print }
        END { exit !found }' "$readme"
}
options() { grep -oE '(^|[^A-Za-z0-9_-])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u || true; }
exit_codes() { grep -oE '\b[0-9]+( \+ N)?\b' | sort -u || true; }

# An option is what starts a line of the list of options; the exit codes are the lines after
# "Exit status:" up to the next paragraph's title.
help_options=$(grep -oE '^  --[a-z][a-z-]*' <<<"$help" | options)
help_codes=$(awk '/^Exit status:/ { inside = 1; next } inside && /^[^ ]/ { exit } inside' <<<"$help" | exit_codes)
[ -n "$help_options" ] || { echo "bmpfill --help lists no options (lines starting with two spaces and --)"; exit 1; }
[ -n "$help_codes" ] || { echo "bmpfill --help has no \"Exit status:\" paragraph with numbers"; exit 1; }

text=$(under "$section") || { echo "$readme has no heading \"$section\""; exit 1; }
code_text=$(under "$codes") || { echo "$readme has no heading \"$codes\""; exit 1; }
readme_options=$(options <<<"$text")
readme_codes=$(exit_codes <<<"$code_text")

faults=0
# Prints each line of $1 that $2 lacks, with `message` around it.
report() {
    local item
    while IFS= read -r item; do
        [ -n "$item" ] || continue
        printf "$3\n" "$item"
        faults=$((faults + 1))
    done < <(comm -23 <(echo "$1") <(echo "$2"))
}
report "$help_options" "$readme_options" "option %s: in bmpfill --help, missing from $readme under \"$section\""
report "$readme_options" "$help_options" "option %s: in $readme under \"$section\", but bmpfill --help lists no such option"
report "$help_codes" "$readme_codes" "exit code %s: in bmpfill --help's \"Exit status:\", missing from $readme under \"$codes\""
report "$readme_codes" "$help_codes" "exit code %s: in $readme under \"$codes\", but not in bmpfill --help's \"Exit status:\""
if ((faults)); then
    echo "$faults difference(s) between bmpfill --help and $readme"
    exit 1
fi
echo "$readme under \"$section\" names the $(wc -l <<<"$help_options") options and $(wc -l <<<"$help_codes") exit codes of bmpfill --help"
