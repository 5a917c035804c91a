// The generated case mapping table behind core/unicode.h (unicode_tables.cpp,
// written by gen/unicode_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zova {

// first, first + stride, ... up to last each fold to itself + fold and
// lower-case to itself + lower. Stride is 1 or 2; runs are sorted by first
// and do not overlap; a code point outside every run maps to itself.
struct CaseRun {
  char32_t first;
  char32_t last;
  char32_t stride;
  std::int32_t fold;
  std::int32_t lower;
};

extern const CaseRun kCaseRuns[];
extern const std::size_t kCaseRunsSize;

}  // namespace zova
