// Memory blocks from the system: small ones from the heap, large ones
// mapped in whole (MAP_POPULATE spares a fault on every first touch).
#include <sys/mman.h>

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
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  b.data_ = static_cast<std::byte*>(p);
  b.mapped_ = true;
  b.zeroed_ = true;
  return b;
}

MemoryBlock::~MemoryBlock() {
  if (data_ == nullptr) return;
  if (mapped_) {
    munmap(data_, size_);
  } else {
    ::operator delete(data_);
  }
}

}  // namespace zova::store
