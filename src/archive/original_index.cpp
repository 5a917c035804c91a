#include "archive/original_index.h"

#include <cstring>
#include <functional>

namespace zova::archive {
namespace {

// Up to this many questions are each looked up in the tree; more collect
// the keys of "files" in one walk instead.
constexpr std::size_t kLookupsUpTo = 4096;

}  // namespace

std::size_t OriginalIndex::DigestHash::operator()(std::string_view key) const noexcept {
  if (key.size() < sizeof(std::size_t)) return std::hash<std::string_view>{}(key);
  std::size_t h;
  std::memcpy(&h, key.data(), sizeof h);
  return h;
}

Result<OriginalIndex> OriginalIndex::of(const store::Bucket* files, std::size_t lookups) {
  OriginalIndex index;
  if (files == nullptr) return index;
  if (lookups <= kLookupsUpTo) {
    index.cursor_.emplace(files->cursor());
    return index;
  }
  Status walked = files->forEach([&](std::string_view key, std::optional<std::string_view>) -> Status {
    index.keys_.insert(key);
    return {};
  });
  if (!walked) return fail(walked.error());
  return index;
}

bool OriginalIndex::holds(std::string_view digest) {
  if (!cursor_) return keys_.contains(digest);
  std::optional<store::Cursor::Entry> at = cursor_->seek(digest);
  return at && at->key == digest;
}

}  // namespace zova::archive
