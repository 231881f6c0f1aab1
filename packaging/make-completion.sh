#!/usr/bin/env bash
# Writes the bash completion of vtrctl from the program's own help:
#   make-completion.sh VTRCTL VERSION OUTPUT
# Verbs come from "vtrctl --help", each verb's options and their values from "vtrctl VERB --help",
# the words a verb takes first (devices: list, remove, clear) from its Usage line. The build runs
# this after linking vtrctl.
set -euo pipefail
# shellcheck source=packaging/help-text.sh
source "$(dirname "$0")/help-text.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 VTRCTL VERSION OUTPUT" >&2
    exit 2
fi
program=$1 version=$2 output=$3

general=$(vtr_help "$program" --help)
verbs=$(printf '%s\n' "$general" | vtr_section_names Verbs | tr '\n' ' ')
[ -n "$verbs" ] || { echo "$program --help lists no verbs" >&2; exit 1; }
# Options before the verb (--settings FILE, --help, --version) and words that take a verb after
# them ("vtrctl help VERB"), as the general help names them.
global_options=$(printf '%s\n' "$general" | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
verb_words=$(printf '%s\n' "$general" | grep -o 'vtrctl [a-z][a-z]* VERB' | awk '{ print $2 }' |
    sort -u | tr '\n' ' ')

# The options of one verb's help: "NAME" for a flag, "NAME=VALUE" for one that takes a value.
verb_options() {
    awk '
        /^Options:$/ { inside = 1; next }
        inside && /^$/ { exit }
        inside && /^  -/ {
            value = ""
            if (match($0, /<[A-Za-z]+>/)) value = "=" substr($0, RSTART + 1, RLENGTH - 2)
            line = $0
            while (match(line, /--?[A-Za-z][A-Za-z-]*/)) {
                print substr(line, RSTART, RLENGTH) value
                line = substr(line, RSTART + RLENGTH)
                if (line !~ /^, -/) break
            }
        }'
}

# The words a verb takes as its first argument: the alternatives of the first "[a | b NAME | c]"
# group of its Usage line whose alternatives are words, not options.
verb_actions() {
    sed -n 1p | { grep -o '\[[a-z][^]]*|[^]]*\]' || true; } | sed -n 1p | tr -d '[]' |
        tr '|' '\n' | awk '$1 ~ /^[a-z]+$/ { print $1 }' | tr '\n' ' '
}

# "VERB:OPTION | VERB:OPTION ...", a case pattern for the options of a verb.
patterns() {
    local verb=$1 option list=
    shift
    for option in "$@"; do
        list+="${list:+ | }$verb:$option"
    done
    printf '%s' "$list"
}

options_case='' values_case='' actions_case=''
for verb in $verbs; do
    help=$(vtr_help "$program" "$verb" --help)
    options=$(printf '%s\n' "$help" | verb_options)
    names=$(printf '%s\n' "$options" | sed 's/=.*//' | tr '\n' ' ')
    files=$(printf '%s\n' "$options" | sed -n 's/=FILE$//p' | tr '\n' ' ')
    others=$(printf '%s\n' "$options" | grep '=' | grep -v '=FILE$' | sed 's/=.*//' | tr '\n' ' ' ||
        true)
    actions=$(printf '%s\n' "$help" | verb_actions)
    options_case+="        $verb) echo '${names% }' ;;"$'\n'
    # shellcheck disable=SC2086  # one argument per option
    [ -n "$files" ] && values_case+="        $(patterns "$verb" $files)) return 1 ;;"$'\n'
    # shellcheck disable=SC2086
    [ -n "$others" ] && values_case+="        $(patterns "$verb" $others)) return 0 ;;"$'\n'
    [ -n "${actions// /}" ] && actions_case+="        $verb) echo '${actions% }' ;;"$'\n'
done

cat >"$output.tmp" <<EOF
# bash completion for vtrctl $version. Made by make-completion.sh from vtrctl's own help; edit the
# help, not this file.

_vtrctl_verbs='${verbs% }'
_vtrctl_global_options='${global_options% }'
_vtrctl_verb_words='${verb_words% }'

# The options of VERB.
_vtrctl_options() {
    case \$1 in
$options_case    esac
}

# Whether OPTION of VERB takes a value: status 0 for a value that is not a file, 1 for a file
# name, 2 for an option without a value.
_vtrctl_value() {
    case \$1:\$2 in
        *:--settings) return 1 ;;
$values_case    esac
    return 2
}

# The words VERB takes as its first argument.
_vtrctl_actions() {
    case \$1 in
$actions_case    esac
}

_vtrctl() {
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD - 1]}
    local verb= word arguments=0 i=1 kind
    COMPREPLY=()
    while [ "\$i" -lt "\$COMP_CWORD" ]; do
        word=\${COMP_WORDS[i]}
        if [ "\$word" = --settings ]; then
            i=\$((i + 2))
            continue
        fi
        if [ -z "\$verb" ]; then
            [[ \$word == -* ]] || verb=\$word
        elif [[ \$word != -* ]]; then
            _vtrctl_value "\$verb" "\${COMP_WORDS[i - 1]}"
            [ \$? -eq 2 ] && arguments=\$((arguments + 1))
        fi
        i=\$((i + 1))
    done

    _vtrctl_value "\${verb:-none}" "\$prev"
    kind=\$?
    if [ "\$kind" -eq 1 ]; then
        return 0  # a file name: bash's own completion
    elif [ "\$kind" -eq 0 ]; then
        compopt +o default 2>/dev/null
        return 0  # a number or a name: nothing to offer
    fi
    if [ -z "\$verb" ]; then
        COMPREPLY=(\$(compgen -W "\$_vtrctl_verbs \$_vtrctl_verb_words \$_vtrctl_global_options" -- "\$cur"))
    elif [[ " \$_vtrctl_verb_words " == *" \$verb "* ]]; then
        [ "\$arguments" -eq 0 ] && COMPREPLY=(\$(compgen -W "\$_vtrctl_verbs" -- "\$cur"))
    elif [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W "\$(_vtrctl_options "\$verb")" -- "\$cur"))
    elif [ "\$arguments" -eq 0 ]; then
        COMPREPLY=(\$(compgen -W "\$(_vtrctl_actions "\$verb")" -- "\$cur"))
    fi
    return 0
}
complete -o default -F _vtrctl vtrctl
EOF
mv "$output.tmp" "$output"
