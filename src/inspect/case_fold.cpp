/*
 * Compares UTF-8 texts code point by code point, folding ASCII by arithmetic and the rest through
 * a binary search of a sorted table.
 */
#include "inspect/case_fold.h"

#include <algorithm>
#include <cstdint>

#include "inspect/case_fold_table.h"
#include "inspect/utf8.h"

namespace zova::inspect {
namespace {

std::int32_t fold(std::int32_t cp) {
  if (cp < 0) return cp;
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  const CaseFoldPair* end = kCaseFoldTable + kCaseFoldTableSize;
  // Needs the table sorted by from; a code point with no entry folds to itself.
  const CaseFoldPair* it = std::lower_bound(
      kCaseFoldTable, end, static_cast<std::uint32_t>(cp),
      [](const CaseFoldPair& p, std::uint32_t v) { return p.from < v; });
  return it != end && it->from == static_cast<std::uint32_t>(cp) ? static_cast<std::int32_t>(it->to) : cp;
}

}  // namespace

bool equalSimpleFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t startA = i, startB = j;
    std::int32_t x = nextCodePoint(a, i);
    std::int32_t y = nextCodePoint(b, j);
    if (x < 0 || y < 0) {
      if (x != y || a[startA] != b[startB]) return false;  // invalid bytes compare as bytes
      continue;
    }
    if (x != y && fold(x) != fold(y)) return false;
  }
  // When one text is a prefix of the other, the longer one's index stops short, so they differ.
  return i == a.size() && j == b.size();
}

}  // namespace zova::inspect
