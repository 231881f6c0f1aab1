# shellcheck shell=bash
# Shared by make-manpage.sh and make-completion.sh: the programs' own --help texts are the one
# source of the manual pages and of the shell completion, so neither can drift from the program.

# Prints PROGRAM's output for ARGS (a help text); fails when the program fails or prints nothing.
# The environment is cleared of what could change the text or the run: the settings file, the
# display, and leak reports of a sanitizer build.
vtr_help() {
    local program=$1 text
    shift
    text=$(env -u VTRTOOL_SETTINGS QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
        "$program" "$@") || { echo "$program $*: failed" >&2; return 1; }
    [ -n "$text" ] || { echo "$program $*: printed nothing" >&2; return 1; }
    printf '%s\n' "$text"
}

# The names of a section "Heading:" of a help text: the first word of each entry line ("  name
# text"), up to the next blank line.
vtr_section_names() {
    awk -v heading="$1:" '
        $0 == heading { inside = 1; next }
        inside && /^$/ { exit }
        inside && /^  [^ ]/ { print $1 }'
}
