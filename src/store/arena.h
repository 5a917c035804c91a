// A bump allocator for the keys, values and nodes of one write transaction:
// everything lives until the transaction ends, so nothing is freed singly.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "store/memory.h"

namespace zova::store::detail {

class Arena {
 public:
  explicit Arena(BlockCache* cache = nullptr) : pool_(cache) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) it->destroy(it->object);
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  void* allocate(std::size_t size, std::size_t align) { return pool_.take(size, align); }

  template <class T, class... Args>
  T* make(Args&&... args) {
    T* p = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    owned_.push_back({p, [](void* q) { static_cast<T*>(q)->~T(); }});
    return p;
  }

 private:
  struct Owned {
    void* object;
    void (*destroy)(void*);
  };
  BlockPool pool_;
  std::vector<Owned> owned_;
};

}  // namespace zova::store::detail
