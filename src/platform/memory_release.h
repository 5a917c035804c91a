// Handing freed heap memory back to the operating system.
#pragma once

namespace zova::platform {

// Returns the heap's free pages to the system, so the resident size falls
// back after a large answer has been freed. Costs a walk over the
// allocator's free lists; call it after large work, not after every request.
void releaseFreeMemory();

}  // namespace zova::platform
