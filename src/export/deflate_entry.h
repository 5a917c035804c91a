// One zip entry's data made ready to write: its CRC-32 and its bytes,
// deflated with libdeflate or stored when deflate would not make them
// smaller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace zova::statement {

// The zip method numbers this writer uses.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

struct PackedEntry {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // of the original bytes
  std::uint16_t method = kMethodStored;
  std::string data;  // what goes into the zip after the local header
};

// A libdeflate compressor of one level, for one thread at a time.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  PackedEntry pack(std::string bytes);

 private:
  libdeflate_compressor* compressor_;
  // The compressor's output, reused: only what it wrote is copied out.
  std::unique_ptr<char[]> scratch_;
  std::size_t scratchSize_ = 0;
};

}  // namespace zova::statement
