// Large memory blocks from the system: committed with VirtualAlloc, which
// hands out zero-filled pages.
#include <windows.h>

#include "store/memory.h"

namespace zova::store {

void* systemBlock(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void freeSystemBlock(void* data, std::size_t /*size*/) { VirtualFree(data, 0, MEM_RELEASE); }

}  // namespace zova::store
