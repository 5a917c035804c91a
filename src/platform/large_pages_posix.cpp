#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zova::platform {

// Linux backs a range marked MADV_HUGEPAGE with 2 MiB pages where
// transparent huge pages are on "madvise" or "always"; each fault then
// fills 2 MiB instead of 4 KiB.
void preferLargePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kLargePage = 2 << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace zova::platform
