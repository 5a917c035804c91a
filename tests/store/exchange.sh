#!/bin/bash
# A store file written by the Linux build opens in the Windows build and the
# other way round, and both builds write the same bytes for the same series
# of commits. Usage: exchange.sh <linux store_exchange> <windows store_exchange.exe>
# (the Windows one runs under ${WINE:-wine}).
set -u
linux=$1
windows=$2
wine=${WINE:-wine}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
winpath() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }

"$linux" write "$dir/linux.db" || exit 1
WINEDEBUG=-all "$wine" "$windows" write "$(winpath "$dir/windows.db")" || exit 1
if cmp -s "$dir/linux.db" "$dir/windows.db"; then
  echo "same bytes: $(stat -c %s "$dir/linux.db") bytes"
else
  echo "the two builds wrote different bytes (offset, linux, windows in octal):"
  cmp -l "$dir/linux.db" "$dir/windows.db" | head -20
  status=1
fi
"$linux" check "$dir/windows.db" && echo "the Linux build reads the Windows file" || status=1
WINEDEBUG=-all "$wine" "$windows" check "$(winpath "$dir/linux.db")" && echo "the Windows build reads the Linux file" || status=1
exit $status
