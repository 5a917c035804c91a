#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: a normal build, the unit
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency tests under ThreadSanitizer, and the Windows build's tests under
# Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

configure() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}

status=0
run_ctest() {  # folder, extra ctest arguments...
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") || status=1
}

# The test builds trust the fake accounting server's CA (made at configure
# time into <build>/testcerts) and point at its fixed end-to-end port.
e2e_origin=https://127.0.0.1:47843

# 1. Tests of the program as it ships.
configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVA_BUILD_BENCH=ON \
  -DZOVA_CA_FILE="$root/build-test/testcerts/ca.pem" -DZOVA_ORIGIN="$e2e_origin"
cmake --build build-test -j"$jobs"

# 2. Unit tests under ASan + UBSan.
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZOVA_SANITIZE=address,undefined -DZOVA_BUILD_BENCH=OFF \
  -DZOVA_CA_FILE="$root/build-asan/testcerts/ca.pem" -DZOVA_ORIGIN="$e2e_origin"
cmake --build build-asan -j"$jobs"

# 3. Concurrency tests under TSan.
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVA_SANITIZE=thread -DZOVA_BUILD_BENCH=OFF \
  -DZOVA_CA_FILE="$root/build-tsan/testcerts/ca.pem" -DZOVA_ORIGIN="$e2e_origin"
cmake --build build-tsan -j"$jobs" --target concurrency-tests

# 4. The Windows build (mingw-w64), its third-party libraries built from
# Debian's source packages. Its program speaks to the fake server by name,
# as Wine matches only names in certificates.
bash scripts/install-windows-deps.sh "$root/build-windows-deps"
configure build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DZOVA_WINDOWS_DEPS="$root/build-windows-deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVA_BUILD_BENCH=OFF \
  -DZOVA_CA_FILE="$root/build-windows/testcerts/ca.pem" -DZOVA_ORIGIN=https://localhost:47843 \
  -DZOVA_STORE_EXCHANGE_OTHER="$root/build-test/tests/store/store_exchange"
cmake --build build-windows -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== ThreadSanitizer: concurrency tests =="
if (cd build-tsan && ctest -N -L concurrency | grep -q 'Total Tests: [1-9]'); then
  run_ctest build-tsan -L concurrency
fi
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests =="
run_ctest build-asan -LE 'e2e|slow'
echo "== Full suite =="
run_ctest build-test -LE wine

# The .deb as a user installs it: built into dist/, installed with apt-get,
# started with a fake browser, stopped, removed.
echo "== Package: install, start, stop, remove =="
packaged=0
if bash scripts/package.sh >/dev/null; then
  packaged=1
  bash scripts/check-deb.sh || status=1
else
  status=1
fi
echo "== Windows build under Wine =="
# A persistent Wine server, warmed by one run: test programs started through
# CTest otherwise wait on pipes held open by Wine's own background processes.
# The server needs the prefix's folder; the warm-up run fills it.
export WINEPREFIX="$root/build-windows/wine-prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
# The slow store tests run in the Linux build; under Wine they would take
# most of the time there is.
run_ctest build-windows -LE slow
wineserver -k || true
# The Windows program end to end, driven from the Linux build's tests: each
# test runs it in a copy of the prefix, taken once the server has ended and
# saved the prefix's registry.
wineserver -w || true
export ZOVA_WINDOWS_BUILD="$root/build-windows"
run_ctest build-test -L wine

# The Windows installer from dist/ as a user runs it, under Wine in a prefix
# of its own: installed silently, started, stopped, uninstalled.
echo "== Windows installer under Wine: install, start, stop, uninstall =="
if [ "$packaged" -eq 1 ]; then
  bash scripts/check-windows-installer.sh || status=1
fi
exit $status
