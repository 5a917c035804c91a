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

// Offsets in its block of a leaf element's key, its value right after.
struct LeafPlace {
  std::uint32_t flags = 0;
  std::uint64_t key = 0;
  std::uint32_t keySize = 0;
  std::uint32_t valueSize = 0;
  std::uint64_t value() const { return key + keySize; }
  std::uint64_t end() const { return value() + valueSize; }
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

  // Where leaf element i's key and value lie, checked to lie inside the
  // block; only the element itself is read.
  bool leafPlace(std::size_t i, LeafPlace& out) const {
    const std::byte* e = data_ + elementOffset(i);
    out.flags = load<std::uint32_t>(e + kLeafFlagsOffset);
    out.key = elementOffset(i) + load<std::uint32_t>(e + kLeafPosOffset);
    out.keySize = load<std::uint32_t>(e + kLeafKeySizeOffset);
    out.valueSize = load<std::uint32_t>(e + kLeafValueSizeOffset);
    return out.end() <= size_;
  }

  bool leaf(std::size_t i, LeafEntry& out) const {
    LeafPlace place;
    if (!leafPlace(i, place)) return false;
    const char* k = reinterpret_cast<const char*>(data_ + place.key);
    out.flags = place.flags;
    out.key = {k, place.keySize};
    out.value = {k + place.keySize, place.valueSize};
    return true;
  }

  // The child of branch element i, its key checked to lie inside the block
  // but not read.
  bool branchChild(std::size_t i, Pgid& child) const {
    const std::byte* e = data_ + elementOffset(i);
    std::uint64_t start = elementOffset(i) + load<std::uint32_t>(e + kBranchPosOffset);
    if (start + load<std::uint32_t>(e + kBranchKeySizeOffset) > size_) return false;
    child = load<std::uint64_t>(e + kBranchChildOffset);
    return true;
  }

  bool branch(std::size_t i, BranchEntry& out) const {
    if (!branchChild(i, out.child)) return false;
    const std::byte* e = data_ + elementOffset(i);
    std::uint64_t start = elementOffset(i) + load<std::uint32_t>(e + kBranchPosOffset);
    out.key = {reinterpret_cast<const char*>(data_ + start), load<std::uint32_t>(e + kBranchKeySizeOffset)};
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

// The block at page `id`, whose first page lies at `data`, as a tree page of a
// snapshot whose readable pages end at `readable`; the reason when it is not
// one (null when it is). Reads only the header.
inline const char* treePageFault(Pgid id, const std::byte* data, std::uint32_t pageSize, Pgid readable,
                                 PageView& out) {
  PageHeader h = readHeader(data);
  if (h.id != id) return "page does not carry its own id";
  if (h.overflow >= readable - id) return "page runs past the end of the file";
  if (!PageView::make(data, (std::uint64_t{h.overflow} + 1) * pageSize, out) || !(out.isLeaf() || out.isBranch())) {
    return "not a branch or leaf page";
  }
  return nullptr;
}

}  // namespace zova::store::detail
