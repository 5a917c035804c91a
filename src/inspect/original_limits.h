// Size limits of an invoice's original file and of the zip archives it may be.
#pragma once

#include <cstddef>

namespace zova::inspect {

inline constexpr std::size_t kMaxOriginalBytes = 33554432;  // 32 MiB
inline constexpr long kMaxZipEntries = 128;

}  // namespace zova::inspect
