// A block of pages read through the file into memory of its own, for walks
// over the whole file that should not map it in: the first page at once,
// more of the block only as far as the walk asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/file.h"
#include "store/layout.h"

namespace zova::store::detail {

class FileBlock {
 public:
  // Reads the first page of the block at page `id`.
  static Result<FileBlock> first(File& file, Pgid id, std::uint32_t pageSize);
  // Reads on up to `bytes` from the block's start; a file that ends before
  // them is damage.
  Status extend(File& file, std::uint64_t bytes);

  const std::byte* data() const { return bytes_.data(); }

 private:
  std::uint64_t offset_ = 0;  // of the block in the file
  std::vector<std::byte> bytes_;
};

// While it lives, the file's reads ask the system for the pages they name
// and no more: its read-ahead (megabytes on some disks) would otherwise read
// much of a large file around a few pages.
class ScatteredReads {
 public:
  explicit ScatteredReads(File& file) : file_(file) { file_.adviseScatteredReads(true); }
  ~ScatteredReads() { file_.adviseScatteredReads(false); }
  ScatteredReads(const ScatteredReads&) = delete;
  ScatteredReads& operator=(const ScatteredReads&) = delete;

 private:
  File& file_;
};

}  // namespace zova::store::detail
