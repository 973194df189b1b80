# fish completion for brindlewick: one option at most.
set -l options toggle show hide quit version help
complete -c brindlewick -f
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l toggle -d 'Show the popup, or hide it when it is shown'
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l show -d 'Show the popup'
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l hide -d 'Hide the popup'
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l quit -d 'End the running Brindlewick'
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l version -d 'Print the version and exit'
complete -c brindlewick -n "not __fish_seen_argument -l $options" -l help -d 'Print the help and exit'
