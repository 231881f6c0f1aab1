#!/usr/bin/env bash
# Writes the manual page of VtrTool, vtrctl, vtrsim, fence_vtr or vtrd from the program's own
# help:
#   make-manpage.sh PROGRAM VERSION OUTPUT [SECTION [PAGES]]   (SECTION 1 unless given)
# For vtrctl the page holds the general help and then the help of every verb ("vtrctl VERB
# --help"), for the others their --help; its "Options:" block is the section OPTIONS. The
# sections DESCRIPTION (more text after the help's), CONFIGURATION, FILES, ENVIRONMENT, SIGNALS
# and EXAMPLES come from packaging/man/common.roff and packaging/man/PROGRAM.roff, where a line
#   .\" @table HEADING FIRST
# stands for the README's table under "## HEADING" whose first column is headed FIRST. SEE ALSO
# names the other PAGES (e.g. "vtrctl.1 vtrsim.1": the pages made with this one). The build runs
# this after linking the program.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=packaging/help-text.sh
source "$here/help-text.sh"

if [ $# -lt 3 ] || [ $# -gt 5 ]; then
    echo "usage: $0 PROGRAM VERSION OUTPUT [SECTION [PAGES]]" >&2
    exit 2
fi
program=$1 version=$2 output=$3 section=${4:-1} pages=${5:-}
name=$(basename "$program")
readme=$here/../README.md

# Turns one help text into man(7) requests. The text's own layout is kept where it carries
# meaning: "  term   text" lines become tagged paragraphs, other indented lines stay as they are
# (examples), a line "Heading:" becomes a bold heading, and the rest is filled text.
#   mode=page: NAME (from `summary`), SYNOPSIS (the Usage block) and DESCRIPTION.
#   mode=verb: the Usage block opens a subsection of the verb.
help_to_roff() {
    awk -v mode="$1" -v name="$name" -v summary="${2:-}" '
        function esc(s) {
            gsub(/\\/, "\\e", s)
            gsub(/-/, "\\-", s)
            return s
        }
        # A text line must not start with a control character.
        function line(s) { s = esc(s); if (s ~ /^[.\047]/) s = "\\&" s; print s }
        function close_block() {
            if (block == "pre") print ".fi"
            block = ""
        }
        function open_block(kind) {
            if (block == kind) return
            close_block()
            if (kind == "pre") print ".PP\n.nf"
            else if (kind == "text") print ".PP"
            block = kind
        }
        function indent(s) { match(s, /^ */); return RLENGTH }
        BEGIN { entry_text = -1 }
        NR == 1 {
            if ($0 !~ /^Usage: /) { print "help text without a Usage line" > "/dev/stderr"; exit 1 }
            usage = substr($0, 8)
            in_usage = 1
            next
        }
        in_usage && /^ +[^ ]/ { usage = usage " " substr($0, indent($0) + 1); next }
        in_usage {
            in_usage = 0
            split(usage, words, " ")
            rest = substr(usage, length(words[1]) + 2)
            if (mode == "verb") {
                # "vtrctl [--settings FILE] VERB ..." is the same for every verb.
                sub(/^\[--settings FILE\] /, "", rest)
                verb = rest; sub(/ .*/, "", verb)
                args = substr(rest, length(verb) + 2)
                print ".SS \"" esc(name " " verb) "\""
                print ".PP"
                print "\\fB" esc(name) "\\fR [\\-\\-settings \\fIFILE\\fR] \\fB" esc(verb) "\\fR " esc(args)
            } else {
                synopsis = "\\fB" esc(name) "\\fR " esc(rest)
            }
            if ($0 == "") next
        }
        # NAME comes first and is made from the description, so SYNOPSIS waits for it.
        mode == "page" && !named && /[^ ]/ {
            print ".SH NAME"
            print esc(name) " \\- " esc(summary)
            print ".SH SYNOPSIS"
            print synopsis
            print ".SH DESCRIPTION"
            named = 1
        }
        /^$/ { close_block(); entry_text = -1; next }
        # A continuation of the entry above: indented as far as its text.
        entry_text >= 0 && indent($0) >= entry_text { line(substr($0, indent($0) + 1)); next }
        mode == "page" && /^Options:$/ { close_block(); print ".SH OPTIONS"; entry_text = -1; next }
        /^[A-Z][A-Za-z ]*:$/ { close_block(); print ".PP\n\\fB" esc($0) "\\fR"; entry_text = -1; next }
        /^ +[^ ]+( [^ ]+)*  +[^ ]/ && block != "pre" {
            close_block()
            match($0, /^ +[^ ]+( [^ ]+)*/)
            term_end = RLENGTH
            term_start = indent($0) + 1
            term = substr($0, term_start, term_end - term_start + 1)
            rest = substr($0, term_end + 1)
            entry_text = term_end + indent(rest)
            print ".TP"
            print "\\fB" esc(term) "\\fR"
            line(substr(rest, indent(rest) + 1))
            next
        }
        /^ / { entry_text = -1; open_block("pre"); line($0); next }
        { entry_text = -1; open_block("text"); line($0) }
        END { close_block() }'
}

# The README's table under "## HEADING" whose first column is headed FIRST, as tagged
# paragraphs: the first cell is the tag, the last the text, and a cell between adds
# "Column: cell." (a value in parentheses as it stands). `code` is set in bold.
readme_table() {
    awk -F'|' -v heading="## $1" -v first="$2" '
        function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
        function roff(s) {
            gsub(/\\/, "\\e", s)
            gsub(/-/, "\\-", s)
            while (match(s, /`[^`]*`/))
                s = substr(s, 1, RSTART - 1) "\\fB" substr(s, RSTART + 1, RLENGTH - 2) "\\fR" \
                    substr(s, RSTART + RLENGTH)
            if (s ~ /^[.\047]/) s = "\\&" s
            return s
        }
        /^## / { inside = ($0 == heading); table = 0; next }
        !inside { next }
        /^\|/ && !table && trim($2) == first {
            table = 1; for (i = 2; i < NF; i++) names[i] = trim($i); next
        }
        table && /^\|[-| ]+$/ { next }
        table && /^\|/ {
            print ".TP"
            print roff(trim($2))
            text = trim($(NF - 1))
            if (text !~ /[.!?]$/) text = text "."
            for (i = 3; i < NF - 1; i++)
                text = text " " names[i] ": " trim($i) "."
            print roff(text)
            found = 1
            next
        }
        table { exit }
        END { if (!found) { print "no table \"" first "\" under \"" heading "\"" > "/dev/stderr"; exit 1 } }
    ' "$readme"
}

# The text of section HEADING of the shared roff part, then of the program's own, with its
# README tables filled in.
roff_section() {
    local part line
    for part in "$here/man/common.roff" "$here/man/$name.roff"; do
        [ -f "$part" ] || continue
        awk -v heading=".SH $1" '
            /^\.SH / { inside = ($0 == heading); next }
            inside && (!/^\.\\"/ || /^\.\\" @table /)' "$part" |
            while IFS= read -r line; do
                if [[ $line == '.\" @table '* ]]; then
                    read -r _ _ table_heading table_first <<<"$line"
                    readme_table "$table_heading" "$table_first" || exit 1
                else
                    printf '%s\n' "$line"
                fi
            done
    done
}

{
    title=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
    printf '.\\" Made by make-manpage.sh from the help of %s %s; edit the help, not this file.\n' \
        "$name" "$version"
    printf '.TH %s %s "" "VtrTool %s" "VtrTool"\n' "$title" "$section" "$version"
    general=$(vtr_help "$program" --help)
    # For NAME: the first sentence or clause of the description (the first paragraph after the
    # Usage block) up to a "." or ":" that ends a word, starting in lower case.
    summary=$(printf '%s\n' "$general" | awk '
        NR == 1 || (!started && /^( |$)/) { next }
        started && /^$/ { exit }
        { started = 1; text = text (text == "" ? "" : " ") $0 }
        END { sub(/[.:]( .*)?$/, "", text); print tolower(substr(text, 1, 1)) substr(text, 2) }')
    page=$(printf '%s\n' "$general" | help_to_roff page "$summary")
    # The roff parts' own DESCRIPTION text ends the description, before OPTIONS.
    more=$(roff_section DESCRIPTION)
    # (ENVIRON: awk -v would read the backslashes of the roff text as escapes.)
    printf '%s\n' "$page" | MORE=$more awk '
        BEGIN { more = ENVIRON["MORE"] }
        !done && /^\.SH OPTIONS$/ { if (more != "") print more; done = 1 }
        { print }
        END { if (!done && more != "") print more }'
    if [ "$name" = vtrctl ]; then
        printf '.SH "VERBS IN DETAIL"\n'
        verbs=$(printf '%s\n' "$general" | vtr_section_names Verbs)
        [ -n "$verbs" ] || { echo "$program --help lists no verbs" >&2; exit 1; }
        for verb in $verbs; do
            vtr_help "$program" "$verb" --help | help_to_roff verb
        done
    fi
    for heading in CONFIGURATION FILES ENVIRONMENT SIGNALS EXAMPLES; do
        text=$(roff_section "$heading")
        [ -z "$text" ] || printf '.SH %s\n%s\n' "$heading" "$text"
    done
    see_also=
    for page in $pages; do
        [ "$page" != "$name.$section" ] || continue
        see_also+="${see_also:+, }\\fB${page%.*}\\fR(${page##*.})"
    done
    [ -z "$see_also" ] || printf '.SH "SEE ALSO"\n%s\n' "$see_also"
} >"$output.tmp"
mv "$output.tmp" "$output"
