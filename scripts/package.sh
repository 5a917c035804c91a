#!/usr/bin/env bash
# Builds every package a user installs into dist/: the .deb of the program
# for the real accounting server (the default build settings, the system's
# CA bundle). Needs the Debian packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
dist="$root/dist"
mkdir -p "$dist"

# Linux: the .deb, from a build folder of its own with neither tests nor
# benchmarks. ZOVA_ORIGIN and ZOVA_CA_FILE are cleared from the folder's
# cache, so their defaults apply and no test value can slip in.
build="$root/build-package"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZOVA_BUILD_TESTS=OFF -DZOVA_BUILD_BENCH=OFF -DZOVA_SANITIZE= \
  -UZOVA_ORIGIN -UZOVA_CA_FILE -DZOVA_PACKAGE=ON >/dev/null
cmake --build "$build" -j"$jobs"
rm -f "$dist"/zova-hoadon_*.deb
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
cp "$build"/cpack/zova-hoadon_*.deb "$dist"/

# Windows: the installer and the portable zip are added here.

ls -l "$dist"
