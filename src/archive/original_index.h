// Which originals a scope's "files" bucket holds, asked by digest for each
// listed row.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/error.h"
#include "store/store.h"

namespace zova::archive {

class OriginalIndex {
 public:
  // For `lookups` questions about `files` (null when the scope has none): a
  // few are looked up one by one in the tree, many are answered from the
  // keys collected in one walk.
  static Result<OriginalIndex> of(const store::Bucket* files, std::size_t lookups);

  bool holds(std::string_view digest);

 private:
  // Digests are uniformly spread already: their first bytes are the hash.
  struct DigestHash {
    std::size_t operator()(std::string_view key) const noexcept;
  };

  std::optional<store::Cursor> cursor_;
  std::unordered_set<std::string_view, DigestHash> keys_;
};

}  // namespace zova::archive
