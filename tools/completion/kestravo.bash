# SPDX-License-Identifier: MIT
# bash completion for kestravo, installed as
# share/bash-completion/completions/kestravo. It completes the commands, each
# command's options and file names, and stands alone (no helper functions of
# the bash-completion package needed). Keep it in step with the tool's
# commands: tests/tools/check_docs.sh compares the two.

_kestravo() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="compare show copy move exists freename split info setinfo drives version help"

    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[1]} options="--help" operands=files
    case $command in
        compare)
            options="-l --list --json --summary --ranges -s --quiet --silent --keep --result-dir"
            options+=" --progress --help"
            if [ "$prev" = --result-dir ]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                return
            fi ;;
        show) options="-l --list --json --summary --ranges --help" ;;
        exists|split|info) options="--json --help" ;;
        drives|version) options="--json --help" operands=none ;;
        copy|move)
            options="-n --no-clobber -i --interactive -v --verbose -t --target-directory"
            options+=" -T --no-target-directory --progress --help"
            case $prev in
                -t|--target-directory)
                    compopt -o filenames 2>/dev/null
                    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                    return ;;
            esac ;;
        setinfo)
            options="--attr --time --help"
            case $prev in
                --attr)
                    mapfile -t COMPREPLY < <(compgen -W "R H S A RA RHSA - 0x20" -- "$cur")
                    return ;;
                --time)
                    mapfile -t COMPREPLY < <(compgen -W "$(date +%Y-%m-%dT%H:%M:%S)" -- "$cur")
                    return ;;
            esac ;;
        help)
            COMPREPLY=()
            [ "$COMP_CWORD" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur")
            return ;;
        freename) operands=none ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [ "$operands" = files ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        COMPREPLY=()
    fi
}
complete -F _kestravo kestravo
