/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked, and
 * retrying when a signal interrupts it.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace zova::platform {

Status fillSecureRandom(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("getrandom: " + std::generic_category().message(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace zova::platform
