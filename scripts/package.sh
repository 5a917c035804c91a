#!/usr/bin/env bash
# Builds every package a user installs into dist/, each of the program for
# the real accounting server (the default build settings, the system's CA
# bundle): the .deb, the Windows installer and the Windows portable zip.
# Needs the Debian packages of scripts/install-deps.sh and
# scripts/install-windows-deps.sh, and the Windows libraries' prefix that the
# latter builds: ZOVA_WINDOWS_DEPS, by default build-windows-deps (as the
# test command makes it).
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

# Windows: a Release build of its own, likewise with neither tests nor test
# settings, then the per-user installer (packaging/windows/installer.nsi)
# and the portable zip, both holding the same stripped program.
windeps=${ZOVA_WINDOWS_DEPS:-$root/build-windows-deps}
[ -f "$windeps/.zova-windows-deps" ] || {
  echo "package: no Windows libraries in $windeps (bash scripts/install-windows-deps.sh $windeps)" >&2
  exit 1
}
winbuild="$root/build-package-windows"
cmake -S "$root" -B "$winbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DZOVA_WINDOWS_DEPS="$windeps" -DCMAKE_BUILD_TYPE=Release \
  -DZOVA_BUILD_TESTS=OFF -DZOVA_BUILD_BENCH=OFF -DZOVA_SANITIZE= -UZOVA_ORIGIN -UZOVA_CA_FILE >/dev/null
cmake --build "$winbuild" -j"$jobs" --target zova-hoadon
version=$(tr -d '[:space:]' <"$root/VERSION")
stage="$winbuild/stage"
rm -rf "$stage" && mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/zova-hoadon.exe" "$winbuild/zova-hoadon.exe"
# Windows' own line ends, so every editor shows the README's lines.
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"

setup="zova-hoadon-$version-windows-x64-setup.exe"
rm -f "$dist"/zova-hoadon-*-windows-x64-setup.exe "$dist"/zova-hoadon-*-windows-x64.zip
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM="$stage/zova-hoadon.exe" \
  -DICON="$winbuild/icons/zova-hoadon.ico" -DREADME="$stage/README.txt" -DOUTFILE="$dist/$setup" \
  "$root/packaging/windows/installer.nsi" >/dev/null

# The zip holds one folder, so unpacking it puts nothing loose beside it.
portable="zova-hoadon-$version-windows-x64"
mkdir -p "$stage/$portable"
cp "$stage/zova-hoadon.exe" "$stage/README.txt" "$stage/$portable/"
(cd "$stage" && zip -q -X -r "$dist/$portable.zip" "$portable")

ls -l "$dist"
