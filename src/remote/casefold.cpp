/*
 * Compares UTF-8 texts without regard to case. next decodes one code point at a time, simpleFold
 * maps each through a sorted table of fold runs, and equalFold requires the two folded sequences
 * to match code point by code point and to end together.
 */
#include "remote/casefold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zova::remote {
namespace {

// One run of the fold table: every stride-th code point from first to last folds to itself plus
// delta.
struct FoldRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};

constexpr FoldRun kRuns[] = {
#include "remote/casefold_table.inc"
};

// Decodes the code point at s[i] and advances i. An invalid byte decodes to
// a value above U+10FFFF that stands for that byte alone.
char32_t next(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = byte(0);
  // The sequence length comes from the lead byte; continuation bytes, 0xC0, 0xC1 and 0xF5 upward
  // give 0 and so decode as invalid.
  std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  bool ok = n != 0 && i + n <= s.size();
  for (std::size_t k = 1; ok && k < n; ++k) ok = (byte(k) & 0xC0) == 0x80;
  if (!ok) {
    ++i;
    return 0x110000 + c;
  }
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  i += n;
  return cp;
}

}  // namespace

char32_t simpleFold(char32_t c) {
  auto it = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                             [](char32_t v, const FoldRun& r) { return v < r.first; });
  // A code point below the first run's start has no fold.
  if (it == std::begin(kRuns)) return c;
  const FoldRun& run = *std::prev(it);
  // Example: for a run from 0x100 to 0x12F with stride 2, 0x101 is off the stride and stays
  // itself, while 0x102 gets the delta.
  if (c > run.last || (c - run.first) % static_cast<char32_t>(run.stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (simpleFold(next(a, i)) != simpleFold(next(b, j))) return false;
  return i == a.size() && j == b.size();
}

}  // namespace zova::remote
