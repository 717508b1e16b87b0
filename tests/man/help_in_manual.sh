#!/bin/sh
# Every option that a program's --help names, and every kvd command, must be
# in that program's manual page, in both languages: the two must not disagree.
# Usage: help_in_manual.sh MANUAL_DIR KALVERO KALVERO_BATCH KVD
set -u
man_dir=$1
kalvero=$2
batch=$3
kvd=$4
status=0

# check PAGE WORD...: each WORD appears in PAGE's English and Russian source.
check() {
    page=$1
    shift
    for word in "$@"; do
        for source in "$man_dir/$page.1.scd" "$man_dir/$page.ru.1.scd"; do
            if ! grep -q -F -e "$word" "$source"; then
                echo "$source: \"$word\" from --help is missing"
                status=1
            fi
        done
    done
}

options() { grep -o -E -e '(^|[ [,])--?[a-z][a-z-]*' | sed 's/^[ [,]//' | sort -u; }

check kalvero $("$kalvero" --help | options)
check kalvero-batch $("$batch" --help | options)
commands=$("$kvd" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || { echo "kvd --help lists no commands"; status=1; }
check kvd $commands $("$kvd" --help | options)
for command in $commands; do
    check kvd $("$kvd" "$command" --help 2>&1 | options)
done
exit $status
