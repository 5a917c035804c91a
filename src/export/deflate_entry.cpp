#include "export/deflate_entry.h"

#include <libdeflate.h>

namespace zova::statement {

Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

PackedEntry Deflater::pack(std::string bytes) {
  PackedEntry packed;
  packed.size = bytes.size();
  packed.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
  if (compressor_ != nullptr && !bytes.empty()) {
    // One byte short of the original: a result that does not fit is stored.
    packed.data.resize(bytes.size() - 1);
    std::size_t n = libdeflate_deflate_compress(compressor_, bytes.data(), bytes.size(), packed.data.data(),
                                                packed.data.size());
    if (n != 0) {
      packed.data.resize(n);
      packed.method = kMethodDeflated;
      return packed;
    }
  }
  packed.data = std::move(bytes);
  return packed;
}

}  // namespace zova::statement
