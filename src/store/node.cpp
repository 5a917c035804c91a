/*
 * Carries out Node's searches and its page encoding. The searches depend on inodes staying sorted
 * by keyLess. serialize first calls serializeElements for the header and element table, then
 * appends keys and values in the same order, so each element's pos lands on its own key.
 */
#include "store/node.h"

#include <algorithm>
#include <cstring>

namespace zova::store::detail {

std::size_t Node::lowerBound(std::string_view key) const {
  auto it = std::lower_bound(inodes.begin(), inodes.end(), key,
                             [](const Inode& in, std::string_view k) { return keyLess(in.key, k); });
  return static_cast<std::size_t>(it - inodes.begin());
}

// upper_bound finds the first key greater than key, and the element before it covers key. With
// keys b and d, c routes to 0 and e to 1; a key below them all, such as a, also routes to 0.
std::size_t Node::route(std::string_view key) const {
  auto it = std::upper_bound(inodes.begin(), inodes.end(), key,
                             [](std::string_view k, const Inode& in) { return keyLess(k, in.key); });
  auto i = static_cast<std::size_t>(it - inodes.begin());
  return i == 0 ? 0 : i - 1;
}

std::size_t Node::indexOf(const Node* child) const {
  for (std::size_t i = 0; i < inodes.size(); ++i) {
    if (inodes[i].childNode == child) return i;
  }
  return inodes.size();
}

bool Node::hasBuckets() const {
  return std::any_of(inodes.begin(), inodes.end(), [](const Inode& in) { return (in.flags & kBucketEntry) != 0; });
}

void Node::serializeElements(Pgid id, std::uint32_t overflow, std::byte* out) const {
  writeHeader(out, {id, leaf ? kLeafPage : kBranchPage, static_cast<std::uint16_t>(inodes.size()), overflow});
  // data is the offset of the next key, starting just past the element table. With two leaf
  // elements it starts at 48. Element 0, at 16, gets pos 32; with a 3-byte key and a 5-byte value,
  // element 1, at 32, gets pos 24.
  std::uint64_t data = elementOffset(inodes.size());
  for (std::size_t i = 0; i < inodes.size(); ++i) {
    const Inode& in = inodes[i];
    std::byte* e = out + elementOffset(i);
    auto pos = static_cast<std::uint32_t>(data - elementOffset(i));
    if (leaf) {
      save(e + kLeafFlagsOffset, in.flags);
      save(e + kLeafPosOffset, pos);
      save(e + kLeafKeySizeOffset, static_cast<std::uint32_t>(in.key.size()));
      save(e + kLeafValueSizeOffset, static_cast<std::uint32_t>(in.value.size()));
    } else {
      save(e + kBranchPosOffset, pos);
      save(e + kBranchKeySizeOffset, static_cast<std::uint32_t>(in.key.size()));
      save(e + kBranchChildOffset, in.child);
    }
    data += in.key.size() + (leaf ? in.value.size() : 0);
  }
}

void Node::serialize(Pgid id, std::uint32_t overflow, std::byte* out) const {
  serializeElements(id, overflow, out);
  std::byte* data = out + elementOffset(inodes.size());
  for (const Inode& in : inodes) {
    // memcpy needs valid pointers even for zero bytes, and an empty view may hold null, so empty
    // keys and values are skipped.
    if (!in.key.empty()) std::memcpy(data, in.key.data(), in.key.size());
    data += in.key.size();
    if (leaf && !in.value.empty()) {
      std::memcpy(data, in.value.data(), in.value.size());
      data += in.value.size();
    }
  }
}

}  // namespace zova::store::detail
