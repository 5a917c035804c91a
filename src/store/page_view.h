// Bounds-checked reading of branch and leaf pages in place (in the mapping,
// or inside a bucket value for inline buckets). Every element's key and
// value are checked to lie inside the page block before they are handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/layout.h"

namespace zova::store::detail {

struct LeafEntry {
  std::uint32_t flags = 0;
  std::string_view key;
  std::string_view value;
};

struct BranchEntry {
  std::string_view key;
  Pgid child = 0;
};

class PageView {
 public:
  PageView() = default;
  // A block whose header has been read; false when its elements cannot fit.
  static bool make(const std::byte* data, std::uint64_t size, PageView& out) {
    if (size < kPageHeaderSize) return false;
    PageView v;
    v.data_ = data;
    v.size_ = size;
    v.flags_ = load<std::uint16_t>(data + kPageFlagsOffset);
    v.count_ = load<std::uint16_t>(data + kPageCountOffset);
    if (elementOffset(v.count_) > size) return false;
    out = v;
    return true;
  }

  bool valid() const { return data_ != nullptr; }
  bool isLeaf() const { return flags_ == kLeafPage; }
  bool isBranch() const { return flags_ == kBranchPage; }
  std::size_t count() const { return count_; }
  const std::byte* data() const { return data_; }

  bool leaf(std::size_t i, LeafEntry& out) const {
    const std::byte* e = data_ + elementOffset(i);
    std::uint64_t start = elementOffset(i) + load<std::uint32_t>(e + kLeafPosOffset);
    std::uint32_t ksize = load<std::uint32_t>(e + kLeafKeySizeOffset);
    std::uint32_t vsize = load<std::uint32_t>(e + kLeafValueSizeOffset);
    if (start + ksize + vsize > size_) return false;
    const char* k = reinterpret_cast<const char*>(data_ + start);
    out.flags = load<std::uint32_t>(e + kLeafFlagsOffset);
    out.key = {k, ksize};
    out.value = {k + ksize, vsize};
    return true;
  }

  bool branch(std::size_t i, BranchEntry& out) const {
    const std::byte* e = data_ + elementOffset(i);
    std::uint64_t start = elementOffset(i) + load<std::uint32_t>(e + kBranchPosOffset);
    std::uint32_t ksize = load<std::uint32_t>(e + kBranchKeySizeOffset);
    if (start + ksize > size_) return false;
    out.key = {reinterpret_cast<const char*>(data_ + start), ksize};
    out.child = load<std::uint64_t>(e + kBranchChildOffset);
    return true;
  }

  // Key of element i (leaf or branch), or false when out of bounds.
  bool key(std::size_t i, std::string_view& out) const {
    if (isLeaf()) {
      LeafEntry e;
      if (!leaf(i, e)) return false;
      out = e.key;
      return true;
    }
    BranchEntry e;
    if (!branch(i, e)) return false;
    out = e.key;
    return true;
  }

 private:
  const std::byte* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint16_t flags_ = 0;
  std::uint16_t count_ = 0;
};

}  // namespace zova::store::detail
