# bash completion for corvane: commands, their options, the URI schemes of the
# installed plug-ins (asked of corvane itself) and file names.
_corvane() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD-1]}
    local commands="info copy play image plugins help"
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$current"))
        return
    fi
    local command=${COMP_WORDS[1]} options=""
    case $command in
        info) options="--json --help" ;;
        copy) options="--start --duration --to --frames --every --to-terminal --size --crop --pad --pixel --fps --rate --resampler --channels --sample --help" ;;
        play) options="--start --no-sound --size --log --help" ;;
        image) options="--out --ppm --size --threads --help" ;;
        plugins) options="--long --json --schemes --help" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$current")); return ;;
        *) return ;;
    esac
    case $previous in
        --start|--duration|--to|--frames|--every|--log) return ;;  # a time, a frame count or a file
        --size|--crop|--pad|--fps|--rate|--channels) return ;;
        --pixel) COMPREPLY=($(compgen -W "r8g8b8 b8g8r8a8 l8 r32g32b32f" -- "$current")); return ;;
        --resampler) COMPREPLY=($(compgen -W "swr soxr" -- "$current")); return ;;
        --sample) COMPREPLY=($(compgen -W "pcm16 pcm32 float32" -- "$current")); return ;;
    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$current"))
        return
    fi
    [[ $command == plugins ]] && return
    # URIs: the plug-ins' schemes ("template:") and files.
    local schemes
    schemes=$("${COMP_WORDS[0]}" plugins --schemes 2>/dev/null)
    COMPREPLY=($(compgen -W "$schemes" -- "$current") $(compgen -f -- "$current"))
    compopt -o filenames 2>/dev/null
}
complete -F _corvane corvane
