#include <malloc.h>

#include "platform/memory_release.h"

namespace zova::platform {

// The C runtime's heap gives its free blocks back to the system with
// _heapmin (HeapCompact on the heap it allocates from).
void releaseFreeMemory() { ::_heapmin(); }

}  // namespace zova::platform
