/*
 * Encodes code points as UTF-8 and applies simple case folding and lower-casing from the sorted
 * run table, which runOf searches by binary search; ASCII skips the table. equalFold and
 * appendLower walk their text with decodeUTF8 and handle an invalid byte as one byte on its own.
 */
#include "core/unicode.h"

#include <algorithm>

#include "core/unicode_tables.h"

namespace zova {
namespace {

// The run that holds cp, or null when cp maps to itself both ways.
const CaseRun* runOf(char32_t cp) {
  const CaseRun* end = kCaseRuns + kCaseRunsSize;
  const CaseRun* after =
      std::upper_bound(kCaseRuns, end, cp, [](char32_t v, const CaseRun& run) { return v < run.first; });
  if (after == kCaseRuns) return nullptr;
  const CaseRun* run = after - 1;
  // With stride 1 the mask is 0 and every offset matches; with stride 2 only even offsets do, so a
  // run from 10 to 20 holds 14 but not 13.
  if (cp > run->last || ((cp - run->first) & (run->stride - 1)) != 0) return nullptr;
  return run;
}

constexpr char32_t asciiLower(char32_t cp) { return cp >= U'A' && cp <= U'Z' ? cp + 32 : cp; }

}  // namespace

void appendUTF8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t foldCodePoint(char32_t cp) {
  if (cp < 0x80) return asciiLower(cp);
  const CaseRun* run = runOf(cp);
  return run == nullptr ? cp : static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->fold);
}

char32_t lowerCodePoint(char32_t cp) {
  if (cp < 0x80) return asciiLower(cp);
  const CaseRun* run = runOf(cp);
  return run == nullptr ? cp : static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->lower);
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    DecodedUTF8 x = decodeUTF8(a, i), y = decodeUTF8(b, j);
    if (x.length == 0 || y.length == 0) {
      if (x.length != y.length || a[i] != b[j]) return false;  // an invalid byte matches only itself
      ++i, ++j;
      continue;
    }
    // Equal code points skip the table lookups; folding is per code point, so the two texts may
    // differ in byte length.
    if (x.cp != y.cp && foldCodePoint(x.cp) != foldCodePoint(y.cp)) return false;
    i += x.length, j += y.length;
  }
  return i == a.size() && j == b.size();
}

void appendLower(std::string& out, std::string_view text) {
  // Only an estimate: lower-casing can change a character's byte count.
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(asciiLower(b)));
      ++i;
      continue;
    }
    DecodedUTF8 d = decodeUTF8(text, i);
    if (d.length == 0) {
      out.push_back(static_cast<char>(b));  // kept as it is
      ++i;
      continue;
    }
    appendUTF8(out, lowerCodePoint(d.cp));
    i += d.length;
  }
}

std::string lowerUnicode(std::string_view text) {
  std::string out;
  appendLower(out, text);
  return out;
}

}  // namespace zova
