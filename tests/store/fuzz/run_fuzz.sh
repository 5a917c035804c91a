#!/usr/bin/env bash
# Builds the store's fuzz target with clang (libFuzzer, ASan, UBSan) and runs
# it from seed files the store writes itself (a short run in the tests, a
# long one by hand).
# Usage: bash tests/store/fuzz/run_fuzz.sh [seconds] [work folder]
# std::expected in the system's C++ library needs clang 16 told that it
# supports the concepts it does support.
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=${2:-$root/build-fuzz-store}
cxx=${CLANGXX:-clang++-16}
mkdir -p "$work/corpus" "$work/seeds"

flags=(-std=c++2b -O1 -g -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L
  -I"$root/src")
# Every source of the store but the Windows files, so a new file is never missed.
store=("$root"/src/core/error.cpp)
for source in "$root"/src/store/*.cpp; do
  case $source in */windows_*) ;; *) store+=("$source") ;; esac
done
"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$root/tests/store/fuzz/store_fuzz.cpp" "${store[@]}" -lpthread -o "$work/store_fuzz"
"$cxx" "${flags[@]}" "$root/tests/store/fuzz/make_seeds.cpp" "${store[@]}" -lpthread -o "$work/make_seeds"
"$work/make_seeds" "$work/seeds"

cd "$work"
./store_fuzz corpus seeds -max_total_time="$seconds" -max_len=131072 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1
