// The system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <span>

#include "core/error.h"

namespace zova::platform {

// Fills `out` with bytes from the system's secure random source.
Status fillSecureRandom(std::span<std::byte> out);

}  // namespace zova::platform
