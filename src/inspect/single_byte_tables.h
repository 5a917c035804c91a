// Upper halves of the single-byte encodings; bytes below 0x80 are ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zova::inspect {

struct SingleByteTable {
  std::string_view encoding;
  std::uint16_t upper[128];  // code point of byte 0x80 + i; U+FFFD where none
};

extern const SingleByteTable kSingleByteTables[];
extern const std::size_t kSingleByteTableCount;

}  // namespace zova::inspect
