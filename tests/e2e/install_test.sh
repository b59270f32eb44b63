#!/usr/bin/env bash
# cmake --install into a scratch prefix: the binary and a man page that
# renders without warnings and names every message the tool prints.
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/tsheight"
page=$prefix/share/man/man1/tsheight.1
test -f "$page"

# The installed binary runs: the usage lines, then the line on --help on
# standard error, status 1.
status=0
out=$("$prefix/bin/tsheight" 2>&1) || status=$?
test "$status" -eq 1
test "$out" = "$(printf 'Usage: %s [-s] <input file/pattern> <0xPID>\n  -s: save input files instead of overwriting them\nTry '\''%s --help'\'' for -i, auto, - and the other options.' "$prefix/bin/tsheight" "$prefix/bin/tsheight")"
test "$("$prefix/bin/tsheight" 2> /dev/null)" = "$(printf 'Usage: %s [-s] <input file/pattern> <0xPID>\n  -s: save input files instead of overwriting them' "$prefix/bin/tsheight")"

if command -v man > /dev/null; then
    warnings=$(MANWIDTH=80 man -l --warnings=w "$page" 2>&1 > /dev/null)
else
    warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 > /dev/null)
fi
if [ -n "$warnings" ]; then
    echo "the man page renders with warnings:"
    echo "$warnings"
    exit 1
fi

# Every message, without its conversions, appears in the page.
text=$(groff -man -Tascii -P-cbou "$page" 2> /dev/null | tr -s ' \n' '  ')
missing=0
while IFS= read -r literal; do
    for part in $(printf '%s' "$literal" | sed 's/%[a-z]*/\n/g; s/\\n//g; s/\\"/"/g' | tr ' ' '\001'); do
        part=$(printf '%s' "$part" | tr '\001' ' ' | sed 's/^ *//; s/ *$//; s/^"//; s/"$//')
        [ -z "$part" ] && continue
        case "$text" in
            *"$part"*) ;;
            *) echo "not in the man page: $part"; missing=1 ;;
        esac
    done
done < <(sed -n 's/^inline constexpr char [a-z]*\[\] = *"\(.*\)";$/\1/p; s/^    "\(.*\)";*$/\1/p' "$source/src/messages.h")
exit $missing
