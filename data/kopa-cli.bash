# bash completion for kopa-cli                                   -*- shell-script -*-

_kopa_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="render midi digest video info play frame replay export-drums make-examples"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]}
    # The argument after an option is its file or number.
    case $prev in
        --load) _filedir ptf; return ;;
        --save) _filedir ptf; return ;;
        --frame) _filedir png; return ;;
        --audio) _filedir raw; return ;;
        --from | --to | --voices) return ;;
        --format) COMPREPLY=($(compgen -W "u8 s16" -- "$cur")); return ;;
        --rate) COMPREPLY=($(compgen -W "22050 44100" -- "$cur")); return ;;
    esac

    if [[ $cur == -* ]]; then
        case $command in
            play) COMPREPLY=($(compgen -W "--from --loop --help" -- "$cur")) ;;
            render) COMPREPLY=($(compgen -W "--format --rate --from --to --voices --stems --help" -- "$cur")) ;;
            video) COMPREPLY=($(compgen -W "--fps --help" -- "$cur")) ;;
            midi) COMPREPLY=($(compgen -W "--from --to --voices --help" -- "$cur")) ;;
            digest) COMPREPLY=($(compgen -W "--format --rate --from --to --voices --help" -- "$cur")) ;;
            replay) COMPREPLY=($(compgen -W "--load --frame --save --audio --help" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
        esac
        return
    fi

    # Which file the next plain argument is: count the plain arguments before it.
    local i position=0
    for ((i = 2; i < cword; i++)); do
        case ${words[i]} in
            --load | --save | --frame | --audio | --from | --to | --voices | --format | --rate) ((i++)) ;;
            -*) ;;
            *) ((position++)) ;;
        esac
    done

    case $command in
        render) if ((position == 0)); then _filedir ptf; else _filedir wav; fi ;;
        midi) if ((position == 0)); then _filedir ptf; else _filedir mid; fi ;;
        video) if ((position == 0)); then _filedir ptf; else _filedir mp4; fi ;;
        frame) if ((position == 0)); then _filedir png; else _filedir ptf; fi ;;
        info | play | digest) ((position == 0)) && _filedir ptf ;;
        replay) ((position == 0)) && _filedir ;;
        export-drums | make-examples) ((position == 0)) && _filedir -d ;;
    esac
} &&
    complete -F _kopa_cli kopa-cli
