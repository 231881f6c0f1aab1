#!/usr/bin/env bash
# Writes the example installation settings /etc/vtrtool/vtrtool.ini from the README's table of
# the keys (its first table under "## Installation settings": key, built-in value, form), so
# that the example and the documentation cannot differ:
#   make-settings-example.sh README OUTPUT
# Every key is commented out with its built-in value, so the file as shipped changes nothing.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 README OUTPUT" >&2
    exit 2
fi
readme=$1 output=$2

# KEY, VALUE, FORM and NOTE per row, separated by the unit separator (a tab would let read
# merge empty fields); a value in parentheses describes it rather than being it, and goes to
# the comment as the note instead ("(empty: the usual place)": an empty value, "the usual place").
rows=$(awk -F'|' '
    /^## / { inside = ($0 == "## Installation settings") ; next }
    !inside { next }
    /^\|/ { table = 1 }
    table && !/^\|/ { exit }
    table && $2 ~ /^ *`[A-Za-z]+` *$/ {
        key = $2; gsub(/[ `]/, "", key)
        value = $3; sub(/^ +/, "", value); sub(/ +$/, "", value)
        form = $4; sub(/^ +/, "", form); sub(/ +$/, "", form); gsub(/`/, "", form)
        note = ""
        if (value ~ /^`[^`]*`$/) value = substr(value, 2, length(value) - 2)
        else {
            note = value; value = ""
            if (note ~ /^\(.*\)$/) note = substr(note, 2, length(note) - 2)
            sub(/^empty(: *|$)/, "", note)
        }
        printf "%s\037%s\037%s\037%s\n", key, value, form, note
    }' "$readme")
[ -n "$rows" ] || { echo "$readme: no table of keys under \"## Installation settings\"" >&2; exit 1; }

{
    cat <<'HEAD'
# Installation settings of VtrTool, vtrctl, vtrsim and fence_vtr.
#
# The programs read this file over their built-in values, then the user's own
# $XDG_CONFIG_HOME/vtrtool/vtrtool.ini (~/.config/vtrtool/vtrtool.ini), the file the
# environment variable VTRTOOL_SETTINGS names, and the file given with --settings; each
# overrides the ones before it key by key.
#
# Every key below is commented out and shows its built-in value: remove the ";" in front
# of a key to set it. A value may be put in double quotes to keep blanks at its ends.

[vtrtool]
HEAD
    while IFS=$'\037' read -r key value form note; do
        printf '\n'
        printf '%s.\n' "${form^}" | fold -s -w 88 | sed 's/ *$//; s/^/; /'
        [ -z "$note" ] || printf '; Built-in value: %s.\n' "$note"
        if [ -n "$value" ]; then
            printf ';%s = %s\n' "$key" "$value"
        else
            printf ';%s =\n' "$key"
        fi
    done <<<"$rows"
    cat <<'TAIL'

[aliases]
; A name for one or more outlets, on one bar or on several, usable wherever a bar
; with --outlets is (vtrctl cycle web01) and as fence_vtr's plug: NAME = BAR:OUTLETS,
; several joined with "+". BAR is a name of the device list or an address.
;web01 = Rack 2:3,4
;db01 = Rack 2:1 + Rack 3:1
TAIL
} >"$output.tmp"
mv "$output.tmp" "$output"
