#!/usr/bin/env bash
# A demo without the real accounting server: builds the program to trust the
# fake server's test CA and to speak to it on 127.0.0.1:47843, starts the
# fake server with a few hundred invoices of recent months, then the program,
# which opens its window. Sign in as "demo" / "demo" (or "ketoan" / "ketoan").
# The fake server stops when the program has ended ("Thoát ứng dụng").
#
#   bash scripts/demo.sh [number of invoices, default 400]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-demo
port=47843
invoices=${1:-400}

bash scripts/install-deps.sh
if [ ! -f "$build/democerts/ca.pem" ]; then
  bash tests/fakeserver/make_certs.sh "$build/democerts" >/dev/null
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVA_BUILD_TESTS=OFF -DZOVA_BUILD_BENCH=OFF \
  -DZOVA_CA_FILE="$root/$build/democerts/ca.pem" -DZOVA_ORIGIN="https://127.0.0.1:$port" >/dev/null
cmake --build "$build" --target zova-hoadon -j"$(nproc)"

python3 tests/fakeserver/make_sample.py --invoices "$invoices" > "$build/demo.json"
python3 tests/fakeserver/server.py --port "$port" --fixture "$build/demo.json" --quiet \
  --cert "$build/democerts/server.pem" --key "$build/democerts/server.key" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
sleep 1
kill -0 "$server" 2>/dev/null || { echo "the fake server did not start (is port $port free?)" >&2; exit 1; }

echo "Fake accounting server on https://127.0.0.1:$port; sign in as demo / demo."
"./$build/zova-hoadon"
