// Internal to the JSON module: a RapidJSON input stream over a string_view,
// which need not be NUL-terminated.
#pragma once

#include <cstddef>
#include <string_view>

namespace zova::json::detail {

class ViewStream {
 public:
  using Ch = char;
  explicit ViewStream(std::string_view s) : s_(s) {}
  Ch Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  Ch Take() { return pos_ < s_.size() ? s_[pos_++] : '\0'; }
  std::size_t Tell() const { return pos_; }
  // Writing is never used: the reader runs without in-place parsing.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace zova::json::detail
