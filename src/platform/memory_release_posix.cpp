#include "platform/memory_release.h"

#include <malloc.h>

namespace zova::platform {

// glibc keeps freed memory in its arenas (one a thread, up to eight a core)
// and below its moving mmap threshold; malloc_trim releases the free pages
// of every arena, not only the top of the main heap.
void releaseFreeMemory() { ::malloc_trim(0); }

}  // namespace zova::platform
