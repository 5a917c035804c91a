// A tree node being changed by a write transaction: the in-memory copy of a
// branch or leaf page (or of an inline bucket), written to fresh pages at
// commit. Keys and values are views into the mapping or the transaction's
// arena; both outlive the transaction's nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/layout.h"

namespace zova::store::detail {

struct Node;

struct Inode {
  std::uint32_t flags = 0;  // leaf: kBucketEntry for a nested bucket
  std::string_view key;
  std::string_view value;     // leaf only
  Pgid child = 0;             // branch only: the child's page
  Node* childNode = nullptr;  // branch only: the child when it is being changed
};

struct Node {
  bool leaf = true;
  bool unbalanced = false;  // lost entries; looked at before commit
  bool detached = false;    // merged away
  Node* parent = nullptr;
  std::uint64_t bytes = kPageHeaderSize;  // size of the page image
  std::vector<Inode> inodes;

  std::uint64_t inodeBytes(const Inode& in) const {
    return kElementSize + in.key.size() + (leaf ? in.value.size() : 0);
  }
  void insert(std::size_t at, const Inode& in) {
    bytes += inodeBytes(in);
    inodes.insert(inodes.begin() + static_cast<std::ptrdiff_t>(at), in);
  }
  void erase(std::size_t at) {
    bytes -= inodeBytes(inodes[at]);
    inodes.erase(inodes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void setKey(std::size_t at, std::string_view key) {
    bytes = bytes - inodes[at].key.size() + key.size();
    inodes[at].key = key;
  }
  void setValue(std::size_t at, std::string_view value) {
    bytes = bytes - inodes[at].value.size() + value.size();
    inodes[at].value = value;
  }
  // Position of the first key >= key.
  std::size_t lowerBound(std::string_view key) const;
  // Branch routing: the last element whose key <= key, or the first.
  std::size_t route(std::string_view key) const;
  // Index of a child node in this branch, or inodes.size().
  std::size_t indexOf(const Node* child) const;
  bool hasBuckets() const;

  // Writes the page image (header with `id`, elements, keys, values) into
  // out, which holds `bytes` bytes or more.
  void serialize(Pgid id, std::uint32_t overflow, std::byte* out) const;
  // Writes only the header and the elements (what precedes the first key).
  void serializeElements(Pgid id, std::uint32_t overflow, std::byte* out) const;
};

// A leaf holding one value of a page or more: its value is written to the
// file from where it lies rather than copied into a page image.
inline bool largeLeaf(const Node& n, std::uint64_t pageSize) {
  return n.leaf && n.inodes.size() == 1 && n.inodes[0].value.size() >= pageSize;
}

}  // namespace zova::store::detail
