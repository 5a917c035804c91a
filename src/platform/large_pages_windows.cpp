#include "platform/large_pages.h"

namespace zova::platform {

// Windows gives large pages only to memory allocated as such
// (VirtualAlloc with MEM_LARGE_PAGES and a privilege ordinary users lack);
// there is no hint for memory already allocated, so nothing happens.
void preferLargePages(void*, std::size_t) {}

}  // namespace zova::platform
