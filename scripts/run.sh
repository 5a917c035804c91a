#!/usr/bin/env bash
# Installs, builds and starts the program (built for the real accounting
# server with the default build settings).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVA_BUILD_TESTS=OFF -DZOVA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/zova-hoadon
