#!/usr/bin/env bash
# Installs the .deb from dist/ as a user would, starts /usr/bin/zova-hoadon
# with a temporary HOME and a fake browser, asks "state" as the page does,
# stops it with "exit" (status 0 expected), then removes the package and
# checks that its files are gone. Needs root, or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

debs=(dist/zova-hoadon_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "check-deb: expected one dist/zova-hoadon_*.deb" >&2
  exit 1
fi
deb="$(pwd)/${debs[0]}"
program=/usr/bin/zova-hoadon
installed=("$program" /usr/share/applications/zova-hoadon.desktop
  /usr/share/icons/hicolor/256x256/apps/zova-hoadon.png /usr/share/icons/hicolor/scalable/apps/zova-hoadon.svg)

fail() { echo "check-deb: $*" >&2; exit 1; }

dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no library dependencies in the package"
$SUDO apt-get install -y -qq "$deb" >/dev/null
for f in "${installed[@]}"; do [ -f "$f" ] || fail "$f not installed"; done

tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/bin"
# The fake browser writes the address it was given, whole, and hands off.
cat >"$tmp/bin/microsoft-edge" <<SCRIPT
#!/bin/sh
printf '%s' "\$1" > '$tmp/address.tmp' && /bin/mv '$tmp/address.tmp' '$tmp/address'
SCRIPT
chmod 755 "$tmp/bin/microsoft-edge"

env -i HOME="$tmp/home" PATH="$tmp/bin" "$program" 2>"$tmp/stderr" &
pid=$!

# Asks as the page does (scripts/ask-program.py): "state", then "exit".
for name in state exit; do
  python3 scripts/ask-program.py "$tmp/address" "$name" check-deb ||
    { cat "$tmp/stderr" >&2; fail "the program did not answer $name"; }
done

status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$tmp/stderr" >&2; fail "the program ended with status $status"; }

$SUDO apt-get remove -y -qq zova-hoadon >/dev/null
for f in "${installed[@]}"; do [ ! -e "$f" ] || fail "$f left after removal"; done
echo "check-deb: $(basename "$deb") installed, answered, stopped with status 0 and removed"
