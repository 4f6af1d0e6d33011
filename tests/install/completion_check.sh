# completion_check.sh COMPLETION CORVANE: the completion registers for corvane
# and completes commands, options, plug-in schemes and file names.
set -u
source "$1" || exit 1
registered=$(complete -p corvane) || exit 1
[ "$registered" = "complete -F _corvane corvane" ] || { echo "registered as: $registered"; exit 1; }
cd "$(mktemp -d)" && touch song.flac
failed=0
expect() {  # expect "WORDS..." "REPLY..."
    read -ra COMP_WORDS <<< "$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$CORVANE
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _corvane
    if [ "${COMPREPLY[*]}" != "$2" ]; then
        echo "'$1' completed to '${COMPREPLY[*]}', not '$2'"
        failed=1
    fi
}
CORVANE=$2
expect "corvane in" "info"
expect "corvane p" "play plugins"
expect "corvane pl" "play plugins"
expect "corvane play a --no" "--no-sound"
expect "corvane copy song.flac scr" "screen:"
expect "corvane --v" "--version"
expect "corvane copy a b --st" "--start"
expect "corvane copy a b --d" "--duration"
expect "corvane copy a b --to-" "--to-terminal"
expect "corvane info x --j" "--json"
expect "corvane plugins --l" "--long"
expect "corvane help co" "copy"
expect "corvane info tem" "template:"
expect "corvane copy song.flac open" "openal:"
expect "corvane info so" "song.flac"
expect "corvane copy a b --start " ""
exit $failed
