// Asking the system for large pages under a big buffer.
#pragma once

#include <cstddef>

namespace zova::platform {

// Asks the system to back the whole large pages inside [data, data + size)
// with large pages, for a buffer of many megabytes about to be written from
// start to end: far fewer page faults. A hint only; nothing happens where
// the system does not offer it.
void preferLargePages(void* data, std::size_t size);

}  // namespace zova::platform
