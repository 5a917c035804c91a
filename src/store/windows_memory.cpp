// Memory blocks from the system: small ones from the heap, large ones
// committed in whole with VirtualAlloc (zero-filled, as on first use).
#include <windows.h>

#include <new>

#include "store/memory.h"

namespace zova::store {

MemoryBlock MemoryBlock::allocate(std::size_t size) {
  MemoryBlock b;
  b.size_ = size;
  if (size < (1 << 20)) {
    b.data_ = static_cast<std::byte*>(::operator new(size));
    return b;
  }
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  b.data_ = static_cast<std::byte*>(p);
  b.mapped_ = true;
  b.zeroed_ = true;
  return b;
}

MemoryBlock::~MemoryBlock() {
  if (data_ == nullptr) return;
  if (mapped_) {
    VirtualFree(data_, 0, MEM_RELEASE);
  } else {
    ::operator delete(data_);
  }
}

}  // namespace zova::store
