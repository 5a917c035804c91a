// Simple case folding of Unicode code points, sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zova::inspect {

struct CaseFoldPair {
  std::uint32_t from;
  std::uint32_t to;
};

extern const CaseFoldPair kCaseFoldTable[];
extern const std::size_t kCaseFoldTableSize;

}  // namespace zova::inspect
