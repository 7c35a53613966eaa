#!/usr/bin/env bash
# A README's command-line section says what `bmpfill --help` says of each option and each exit
# code, so that neither can change without the other. Each difference is named, with both texts.
#   readme_help_test.sh PROGRAM README SECTION CODES [translated]
# SECTION is the heading of the README's command-line section ("## Command line"), CODES the
# heading of its exit codes inside it ("### Exit codes").
#
# In the README, an option is an item "- `--name VALUE`: text" of a list in SECTION (its lines
# after the first indented by two spaces), with --help's text first, as it stands but for
# Markdown's backticks; more may follow. The exit codes under CODES are a table whose first column
# is the code and whose header names the options each column is for, as --help's "Exit status:"
# does ("| code | `--count`, `--fill` | `--verify` |"), and a list of the codes of any of them,
# "- `64`: text", each cell or item starting with --help's text in the same way.
# A README in another language ("translated") cannot say it in the same words: there each option
# and code must be there with the same value name, and every number --help gives in its text
# (a limit, a default, an exit code) must be in the README's too.
set -euo pipefail
program=$1 readme=$2 section=$3 codes=$4 translated=${5:-}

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

# What the awk programs below share: a text on one line without Markdown's backticks, and the
# options a label names ("--count, --fill"), or the label itself when it names none ("any").
common='
    function flat(text) {
        gsub(/`/, "", text); gsub(/…/, "...", text); gsub(/[ \t]+/, " ", text)
        sub(/^ /, "", text); sub(/ $/, "", text)
        return text
    }
    function modes(label,   names, rest) {
        names = ""; rest = label
        while (match(rest, /--[a-z][a-z-]*/)) {
            names = names (names == "" ? "" : ", ") substr(rest, RSTART, RLENGTH)
            rest = substr(rest, RSTART + RLENGTH)
        }
        return names == "" ? flat(label) : names
    }
    function emit() { if (what != "") print what "\t" flat(text); what = "" }
    function indent(line) { match(line, /^ */); return RLENGTH }
'

# --help's options and exit codes, one a line: "option --count N<TAB>text", "exit code 2 of --verify<TAB>text".
help_records() {
    awk "$common"'
        /^Exit status:/ { emit(); codes = 1; next }
        !codes && /^  --[a-z]/ {
            emit()
            line = substr($0, 3); gap = index(line, "  ")
            what = "option " substr(line, 1, gap - 1); text = substr(line, gap)
            next
        }
        codes && /^[^ ]/ { exit }
        codes && indent($0) == 2 {
            emit()
            colon = index($0, ":"); mode = modes(substr($0, 3, colon - 3)); $0 = substr($0, colon + 1); sub(/^ */, "")
        }
        codes && (indent($0) == 0 || indent($0) == 20) && /^ *[0-9]/ {
            emit()
            sub(/^ */, "")
            if (!match($0, /^[0-9]+ \+ N /)) match($0, /^[0-9]+ /)
            what = "exit code " substr($0, 1, RLENGTH - 1) " of " mode; text = substr($0, RLENGTH + 1)
            next
        }
        what != "" && indent($0) > 2 { text = text " " $0; next }
        { emit() }
        END { emit() }' <<<"$help"
}

# The same from a README: the option items of its section, the table and list of its exit codes.
readme_records() { # section text, exit codes text
    awk "$common"'
        /^- `--[a-z]/ {
            emit()
            shut = index(substr($0, 4), "`") + 3
            what = "option " substr($0, 4, shut - 4); text = substr($0, shut + 1); sub(/^:/, "", text)
            next
        }
        what != "" && /^  [^ ]/ { text = text " " $0; next }
        { emit() }
        END { emit() }' <<<"$1"
    awk "$common"'
        function cell(i) { return flat(cells[i]) }
        /^\|/ {
            count = split($0, cells, "|")
            if ($0 ~ /^[-|: ]+$/) next
            if (!header) { header = 1; for (i = 3; i < count; i++) mode[i] = modes(cell(i)); next }
            for (i = 3; i < count; i++)
                if (cell(i) != "") print "exit code " cell(2) " of " mode[i] "\t" cell(i)
            next
        }
        /^- `[0-9]/ {
            emit()
            shut = index(substr($0, 4), "`") + 3
            what = "exit code " substr($0, 4, shut - 4) " of any"; text = substr($0, shut + 1); sub(/^:/, "", text)
            next
        }
        what != "" && /^  [^ ]/ { text = text " " $0; next }
        { emit() }
        END { emit() }' <<<"$2"
}

text=$(under "$section") || { echo "$readme has no heading \"$section\""; exit 1; }
code_text=$(under "$codes") || { echo "$readme has no heading \"$codes\""; exit 1; }
from_help=$(help_records)
from_readme=$(readme_records "$text" "$code_text")
grep -q '^option ' <<<"$from_help" || { echo "bmpfill --help lists no options (lines starting with two spaces and --)"; exit 1; }
grep -q '^exit code ' <<<"$from_help" || { echo "bmpfill --help has no \"Exit status:\" paragraph with codes"; exit 1; }

# Every --name the section mentions, in its prose too, is an option of the program's.
mentioned=$(grep -oE '(^|[^A-Za-z0-9_-])--[a-z][a-z-]*' <<<"$text" | grep -oE -- '--[a-z-]+' | sort -u || true)
known=$(grep -oE '^option --[a-z-]+' <<<"$from_help" | cut -d' ' -f2 | sort -u)
unknown=$(comm -23 <(echo "$mentioned") <(echo "$known"))

unknown=$unknown awk -F '\t' -v readme="$readme" -v translated="$translated" '
    function numbers(text, found,   rest) {
        split("", found); rest = text
        while (match(rest, /[0-9]([0-9,]*[0-9])?/)) {
            found[substr(rest, RSTART, RLENGTH)] = 1
            rest = substr(rest, RSTART + RLENGTH)
        }
    }
    # Where two texts part, with a little before it, for the eye to find.
    function from(text, at) { return (at > 30 ? "..." substr(text, at - 30, 100) : substr(text, 1, 130)) (length(text) > at + 70 ? "..." : "") }
    function differ(what, said, wanted,   at) {
        for (at = 1; at <= length(wanted) && substr(said, at, 1) == substr(wanted, at, 1); at++) ;
        print what ": " readme " says\n    \"" from(said, at) "\"\n  where bmpfill --help says\n    \"" from(wanted, at) "\""
        faults++
    }
    FNR == NR { help[$1] = $2; order[++helped] = $1; next }
    { said[$1] = $2; if (!($1 in help)) { print $1 ": in " readme ", but not in bmpfill --help"; faults++ } }
    END {
        for (i = 1; i <= helped; i++) {
            what = order[i]; wanted = help[what]
            if (!(what in said)) { print what ": in bmpfill --help, missing from " readme; faults++; continue }
            if (translated) {
                numbers(said[what], theirs); numbers(wanted, ours)
                for (n in ours) if (!(n in theirs)) { print what ": bmpfill --help says " n ", " readme " does not"; faults++ }
            } else if (substr(said[what], 1, length(wanted)) != wanted || substr(said[what], length(wanted) + 1, 1) ~ /[A-Za-z0-9]/) {
                differ(what, said[what], wanted)
            }
        }
        count = split(ENVIRON["unknown"], names, "\n")
        for (i = 1; i <= count; i++) if (names[i] != "") { print "option " names[i] ": in " readme ", but bmpfill --help lists no such option"; faults++ }
        if (faults) { print faults " difference(s) between bmpfill --help and " readme; exit 1 }
        print readme " says what bmpfill --help says of its " helped " options and exit codes" (translated ? ", in its own words" : "")
    }' <(echo "$from_help") <(echo "$from_readme")
