# bash completion for brindlewick
_brindlewick()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W '--toggle --show --hide --quit -h --help --version' -- "$current"))
    else
        COMPREPLY=()
    fi
}
complete -F _brindlewick brindlewick
