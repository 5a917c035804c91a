#!/usr/bin/env bash
# Installs the Windows installer from dist/ under Wine as a user would, in a
# fresh Wine prefix of its own (a new user profile): runs it silently, checks
# the program, the Start-menu shortcut and the uninstall entry, starts the
# INSTALLED program with a fake Microsoft Edge that records the address it
# is given, asks "state" as the page does, checks that installing again or
# uninstalling while it runs changes nothing, stops it with "exit" (status 0
# expected), then runs the uninstaller silently and checks that the program,
# the shortcut and the entry are gone while the data folder stays.
# Needs Wine and the Windows cross compiler (scripts/install-windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() { echo "check-windows-installer: $*" >&2; exit 1; }

setups=(dist/zova-hoadon-*-windows-x64-setup.exe)
if [ "${#setups[@]}" -ne 1 ] || [ ! -f "${setups[0]}" ]; then
  fail "expected one dist/zova-hoadon-*-windows-x64-setup.exe"
fi
setup="$root/${setups[0]}"
version=$(tr -d '[:space:]' <VERSION)

tmp=$(mktemp -d)
pid=""
# A prefix of its own leaves the test builds' prefix and the user's Linux
# menu untouched (no menu entries from Wine's shortcut mirroring).
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1 || true

# A folder of the prefix's user as Windows names it, and as Linux does.
windows_folder() { wine cmd /c echo "%$1%" | tr -d '\r\n'; }
linux_folder() { winepath -u "$(windows_folder "$1")" | sed 's:/$::'; }
appdata=$(linux_folder APPDATA)
install_win="$(windows_folder LOCALAPPDATA)\\Programs\\ZOVA Hoa Don"
install=$(winepath -u "$install_win" | sed 's:/$::')
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/ZOVA Hóa Đơn.lnk"
data="$appdata/Quillmar/HoaDon"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zova-hoadon'
installed=("$install/zova-hoadon.exe" "$install/uninstall.exe" "$install/README.txt" "$shortcut")

# The fake Edge, where the program looks first: under ProgramFiles(x86).
edge="$(linux_folder 'ProgramFiles(x86)')/Microsoft/Edge/Application"
mkdir -p "$edge"
x86_64-w64-mingw32-g++-posix -std=c++23 -O1 -static -municode -o "$edge/msedge.exe" \
  tests/platform/windows/record_args.cpp

wine "$setup" /S || fail "the installer ended with status $?"
for f in "${installed[@]}"; do [ -f "$f" ] || fail "$f not installed"; done
grep -qa "zova-hoadon.exe" "$shortcut" || grep -qaP 'z\x00o\x00v\x00a\x00-\x00h\x00o\x00a\x00d\x00o\x00n\x00\.\x00e\x00x\x00e' "$shortcut" ||
  fail "the shortcut does not name zova-hoadon.exe"

# The uninstall entry, exported as a .reg file (UTF-16) and read value by value.
wine reg export "$key" "$(winepath -w "$tmp/entry.reg")" /y >/dev/null 2>&1 || fail "no uninstall entry $key"
python3 - "$tmp/entry.reg" "$version" "$install_win" "$install/zova-hoadon.exe" <<'PYTHON' || fail "the uninstall entry is wrong"
import os, re, sys

path, version, folder, program = sys.argv[1:]
values = {}
for line in open(path, encoding="utf-16").read().splitlines():
    m = re.fullmatch(r'"([^"]+)"=(?:"(.*)"|dword:([0-9a-f]{8}))', line)
    if m:
        text = m.group(2)
        values[m.group(1)] = int(m.group(3), 16) if text is None else re.sub(r"\\(.)", r"\1", text)
size_kib = os.path.getsize(program) // 1024
expected = {
    "DisplayName": "ZOVA Hóa Đơn",
    "DisplayVersion": version,
    "Publisher": "Quillmar",
    "DisplayIcon": folder + "\\zova-hoadon.exe,0",
    "InstallLocation": folder,
    "UninstallString": '"' + folder + '\\uninstall.exe"',
    "QuietUninstallString": '"' + folder + '\\uninstall.exe" /S',
    "NoModify": 1,
    "NoRepair": 1,
}
wrong = {k: (values.get(k), v) for k, v in expected.items() if values.get(k) != v}
assert not wrong, wrong
assert size_kib <= values.get("EstimatedSize", 0) <= size_kib + 1024, (values.get("EstimatedSize"), size_kib)
print("check-windows-installer: uninstall entry:", ", ".join(f"{k}={values[k]}" for k in sorted(values)))
PYTHON

# Asks as the page does (scripts/ask-program.py).
ask() { python3 scripts/ask-program.py "$edge/msedge.exe.args" "$1" check-windows-installer || { cat "$tmp/stderr" >&2; fail "the program did not answer $1"; }; }

# The installed program, started as the shortcut starts it.
wine "$install/zova-hoadon.exe" 2>"$tmp/stderr" &
pid=$!
ask state

# While it runs, installing again and uninstalling stop before changing
# anything. (The uninstaller runs in place here, so that it ends before the
# check looks.)
before=$(sha256sum <"$install/zova-hoadon.exe")
again=0
wine "$setup" /S || again=$?
[ "$again" -eq 2 ] || fail "installing over the running program ended with status $again, not 2"
wine "$install/uninstall.exe" /S "_?=$install_win" || true
for f in "${installed[@]}"; do [ -f "$f" ] || fail "uninstalling the running program removed $f"; done
wine reg query "$key" >/dev/null 2>&1 || fail "uninstalling the running program removed the uninstall entry"
[ "$(sha256sum <"$install/zova-hoadon.exe")" = "$before" ] || fail "the running program's file changed"

ask exit
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$tmp/stderr" >&2; fail "the program ended with status $status"; }
[ -f "$data/hoa-don.db" ] || fail "no store in the data folder $data"

# The uninstaller copies itself away and returns at once; the copy does the
# work. The prefix's Wine server ends once no program of it runs any more.
wine "$install/uninstall.exe" /S || fail "the uninstaller ended with status $?"
timeout 120 wineserver -w || fail "the uninstaller did not end"
for f in "${installed[@]}" "$install"; do [ ! -e "$f" ] || fail "$f left after uninstalling"; done
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is left"; fi
[ -f "$data/hoa-don.db" ] || fail "uninstalling removed the data folder"
echo "check-windows-installer: $(basename "$setup") installed, answered, stopped with status 0 and uninstalled; data kept"
