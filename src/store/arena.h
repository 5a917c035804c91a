// A bump allocator for the keys, values and nodes of one write transaction:
// everything lives until the transaction ends, so nothing is freed singly.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zova::store::detail {

class Arena {
 public:
  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  void* allocate(std::size_t size, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || at + size > capacity_) {
      if (size > kChunk / 4) {  // large blocks get a chunk of their own
        big_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        return big_.back().get();
      }
      chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunk));
      capacity_ = kChunk;
      at = 0;
    }
    used_ = at + size;
    return chunks_.back().get() + at;
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    T* p = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    owned_.push_back({p, [](void* q) { static_cast<T*>(q)->~T(); }});
    return p;
  }

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) it->destroy(it->object);
  }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;
  struct Owned {
    void* object;
    void (*destroy)(void*);
  };
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<std::unique_ptr<std::byte[]>> big_;
  std::vector<Owned> owned_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zova::store::detail
