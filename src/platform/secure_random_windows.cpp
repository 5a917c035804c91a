#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "platform/secure_random.h"

namespace zova::platform {

Status fillSecureRandom(std::span<std::byte> out) {
  constexpr std::size_t kMostAtOnce = 1u << 30;  // the call takes a ULONG count
  for (std::size_t done = 0; done < out.size();) {
    std::size_t step = std::min(out.size() - done, kMostAtOnce);
    NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done), static_cast<ULONG>(step),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return fail("BCryptGenRandom: status 0x" + std::to_string(static_cast<unsigned long>(status)));
    }
    done += step;
  }
  return {};
}

}  // namespace zova::platform
