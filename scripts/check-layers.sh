#!/usr/bin/env bash
# Fails when a file includes from a layer above its own. Each folder of src/ is one layer; a file
# may include from its own layer and from the layers below it, never from a layer beside it.
#   core < crypto < config < devices < protocol < net | sim < fleet | widgets < service | ui/setup
#   < ui < app
# fleet (what the headless programs share) stands on net/ and never reaches the simulator; service
# (vtrd's library) stands on fleet/ and never reaches the simulator or the windows.
# The executables sit on top of what they need: vtrctl and fence_vtr never reach the windows or
# the simulator, vtrsim never reaches net/, fleet/ or the windows, vtrd stands on service/ alone.
set -euo pipefail
cd "$(dirname "$0")/.."

rank_of() {
    case $1 in
        core) echo 0 ;; crypto) echo 1 ;; config) echo 2 ;; devices) echo 3 ;;
        protocol) echo 4 ;; net | sim) echo 5 ;; fleet | widgets) echo 6 ;;
        service | ui/setup) echo 7 ;; ui) echo 8 ;; app) echo 9 ;; *) echo "" ;;
    esac
}

# The layer of a path relative to src/ ("ui/setup/Page.h" -> ui/setup, "net/X.h" -> net).
layer_of() {
    case $1 in
        ui/setup/*) echo ui/setup ;;
        */*) echo "${1%%/*}" ;;
        *) echo "" ;;
    esac
}

# May a file of layer $1 include from layer $2?
allowed() {
    local from=$1 to=$2 rf rt
    [ "$from" = "$to" ] && return 0
    case $from in
        vtrctl | fence_vtr) [[ $to != sim && $to != service && $to != widgets && $to != ui* && $to != app ]]; return ;;
        vtrsim) [[ $to != net && $to != fleet && $to != widgets && $to != ui* && $to != app ]]; return ;;
        vtrd) [[ $to != sim && $to != widgets && $to != ui* && $to != app ]]; return ;;
        fleet) [[ $to != sim ]] || return 1 ;;
        service) [[ $to != sim && $to != widgets ]] || return 1 ;;
        ui/setup | ui | app) [[ $to != service ]] || return 1 ;;
    esac
    rf=$(rank_of "$from")
    rt=$(rank_of "$to")
    [ -n "$rf" ] && [ -n "$rt" ] && [ "$rt" -lt "$rf" ]
}

status=0
checked=0
while IFS= read -r file; do
    case $file in
        src/*) from=$(layer_of "${file#src/}") ;;
        tools/vtrctl/*) from=vtrctl ;;
        tools/vtrsim/*) from=vtrsim ;;
        tools/fence_vtr/*) from=fence_vtr ;;
        tools/vtrd/*) from=vtrd ;;
        *) continue ;;
    esac
    if [ -z "$(rank_of "$from")" ] && [[ $from != vtrctl && $from != vtrsim && $from != fence_vtr && $from != vtrd ]]; then
        echo "$file: the folder is not a known layer" >&2
        status=1
        continue
    fi
    while IFS= read -r line; do
        number=${line%%:*}
        target=${line#*:}
        target=${target#*\"}
        target=${target%%\"*}
        to=$(layer_of "$target")
        [ -z "$to" ] && continue  # a file of the same folder
        if ! allowed "$from" "$to"; then
            echo "$file:$number: includes \"$target\" from layer $to above or beside $from" >&2
            status=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    checked=$((checked + 1))
done < <(git ls-files --cached --others --exclude-standard -- src tools | grep -E '\.(h|cpp)$')

if [ "$status" -eq 0 ]; then
    echo "Layers: $checked files include only from their own layer or below."
fi
exit "$status"
