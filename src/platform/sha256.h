// SHA-256 digests through the system's own cryptography library.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zova::platform {

using Sha256Digest = std::array<std::byte, 32>;

// The SHA-256 digest of `data`. Cheap to call often: the algorithm is looked
// up once and each thread keeps its own digest state.
Sha256Digest sha256(std::string_view data);

}  // namespace zova::platform
