#!/usr/bin/env bash
# Checks that every registry value is named once: outside settings/ and
# tests/, no name of the schema appears as a string literal more than once.
# Prints each name still spelled somewhere with its count, and the lines of
# any spelled twice or more. The windows (*/ui/) are left out, as their
# labels may read like value names ("Enabled", "Account"); so the check
# first makes sure that no window reaches the registry itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sources() {
    grep -rn --include='*.cpp' --include='*.h' --exclude-dir=settings --exclude-dir=tests \
        --exclude-dir='build*' --exclude-dir=ui "$@" . || true
}
status=0
windows=$(grep -rln --include='*.cpp' --include='*.h' 'RegistryKey\|platform::Reg[A-Z][a-z]*(' \
              setup/ui logviewer/ui || true)
if [ -n "$windows" ]; then
    echo "windows that read or write the registry themselves:" $windows
    status=1
fi
for name in $(grep -ho '\.name = "[A-Za-z]*"' settings/settings_schema.h | cut -d'"' -f2 | sort -u); do
    lines=$(sources -F "\"$name\"" | grep -v '^[^:]*:[0-9]*: *//' || true)
    count=$(printf '%s' "$lines" | grep -c . || true)
    if [ "$count" -gt 0 ]; then
        echo "$name: $count"
    fi
    if [ "$count" -gt 1 ]; then
        printf '%s\n' "$lines"
        status=1
    fi
done
[ $status -eq 0 ] && echo "every value is named once"
exit $status
