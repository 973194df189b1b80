# fish completion for brindlewick: one option at most.
set -l options toggle show hide quit version help
# Offered only while none of the options is on the line: -h, or any long one.
set -l none_yet "not __fish_seen_argument -s h "(string join ' ' -- --long=$options)
complete -c brindlewick -f
complete -c brindlewick -n $none_yet -l toggle -d 'Show the popup, or hide it when it is shown'
complete -c brindlewick -n $none_yet -l show -d 'Show the popup'
complete -c brindlewick -n $none_yet -l hide -d 'Hide the popup'
complete -c brindlewick -n $none_yet -l quit -d 'End the running Brindlewick'
complete -c brindlewick -n $none_yet -l version -d 'Print the version and exit'
complete -c brindlewick -n $none_yet -s h -l help -d 'Print the help and exit'
