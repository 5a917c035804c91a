#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get leaves installed packages as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  rapidjson-dev libcurl4-openssl-dev libcpp-httplib-dev libexpat1-dev
  libzip-dev libdeflate-dev zlib1g-dev libssl-dev libxlsxwriter-dev
  liblmdb-dev libsqlite3-dev
  python3 python3-openpyxl openssl
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  chromium nodejs
  librsvg2-bin desktop-file-utils dpkg-dev file
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
# npm ships with the machine's Node.js; install Debian's only where it is missing.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq npm >/dev/null
fi
