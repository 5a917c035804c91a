#include "export/deflate_entry.h"

#include <libdeflate.h>

namespace zova::statement {
namespace {

// The output buffer a Deflater keeps between entries.
constexpr std::size_t kKeptScratch = 1u << 20;

}  // namespace

Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

PackedEntry Deflater::pack(std::string bytes) {
  PackedEntry packed;
  packed.size = bytes.size();
  packed.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
  if (compressor_ != nullptr && !bytes.empty()) {
    // A buffer for a large entry is not kept past it.
    std::unique_ptr<char[]> oneOff;
    char* out = scratch_.get();
    if (bytes.size() > kKeptScratch) {
      oneOff = std::make_unique_for_overwrite<char[]>(bytes.size());
      out = oneOff.get();
    } else if (scratchSize_ < bytes.size()) {
      scratch_ = std::make_unique_for_overwrite<char[]>(kKeptScratch);
      scratchSize_ = kKeptScratch;
      out = scratch_.get();
    }
    // One byte short of the original: a result that does not fit is stored.
    std::size_t n = libdeflate_deflate_compress(compressor_, bytes.data(), bytes.size(), out, bytes.size() - 1);
    if (n != 0) {
      packed.data.assign(out, n);
      packed.method = kMethodDeflated;
      return packed;
    }
  }
  packed.data = std::move(bytes);
  return packed;
}

}  // namespace zova::statement
