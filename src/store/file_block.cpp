/*
 * Reads a block of pages lazily: first reads one page at id * pageSize, and extend reads only the
 * bytes past those already held, so growing a block never rereads it.
 */
#include "store/file_block.h"

#include <span>

namespace zova::store::detail {

Result<FileBlock> FileBlock::first(File& file, Pgid id, std::uint32_t pageSize) {
  FileBlock block;
  block.offset_ = id * pageSize;
  if (auto st = block.extend(file, pageSize); !st) return fail(st.error());
  return block;
}

Status FileBlock::extend(File& file, std::uint64_t bytes) {
  const std::uint64_t have = bytes_.size();
  if (bytes <= have) return {};
  bytes_.resize(bytes);
  auto n = file.readAt(std::span(bytes_).subspan(have), offset_ + have);
  if (!n) return fail(n.error());
  if (*n < bytes - have) return fail(corrupt("page runs past the end of the file"));
  return {};
}

}  // namespace zova::store::detail
