#!/usr/bin/env bash
# The static musl binary against the main build's on the sample, in each
# mode and as a filter between two pipes: the same standard output,
# standard error, exit status and bytes left on disk. tests/e2e/musl_test.sh MUSL_BINARY MAIN_BINARY SOURCE_DIR
set -euo pipefail
musl=$(realpath "$1") main=$(realpath "$2") sample=$(realpath "$3/samples/demo.ts")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for mode in -s "" -i -; do
    for tool in musl main; do
        mkdir "$scratch/$tool"
        cp "$sample" "$scratch/$tool/demo.ts"
        bin=$musl
        [ "$tool" = main ] && bin=$main
        (cd "$scratch/$tool" && set +e
         if [ "$mode" = - ]; then
             cat demo.ts | "$bin" - auto 2> ../$tool.err | cat > ../$tool.out
             echo "${PIPESTATUS[1]}" > ../$tool.status
         else
             "$bin" $mode demo.ts auto > ../$tool.out 2> ../$tool.err
             echo $? > ../$tool.status
         fi)
    done
    name=${mode:-replace}
    [ "$mode" = - ] && name="the filter"
    for part in out err status; do
        cmp -s "$scratch/musl.$part" "$scratch/main.$part" || { echo "musl $name: $part differs"; status=1; }
    done
    diff -r "$scratch/musl" "$scratch/main" > /dev/null || { echo "musl $name: files differ"; status=1; }
    rm -rf "${scratch:?}"/*
done
[ "$status" -eq 0 ] && echo "musl: the sample in -s, replace, -i and through pipes: same as the main build"
exit "$status"
