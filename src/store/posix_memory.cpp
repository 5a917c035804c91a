// Large memory blocks from the system: anonymous mappings.
#include <sys/mman.h>

#include "store/memory.h"

namespace zova::store {

void* systemBlock(std::size_t size) {
  // MAP_POPULATE spares a fault on every first touch.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void freeSystemBlock(void* data, std::size_t size) { munmap(data, size); }

}  // namespace zova::store
