// Whether a Windows process runs as this process's user, or why that
// cannot be told.
#pragma once

#include <cstdint>

namespace zova::platform {

struct ProcessUser {
  enum class Kind { kThisUser, kAnotherUser, kEnded, kUnreadable } kind = Kind::kUnreadable;
  const char* failedCall = nullptr;  // kUnreadable: the call that failed
  unsigned long error = 0;           // and its error code
};

// The user of process `id`, from its token: OpenProcess with limited query
// rights, OpenProcessToken, the token's user compared with ours. An id that
// names no process (0, or one whose last handle has gone) is unreadable; a
// process that has ended but is still held open is kEnded.
ProcessUser processUser(std::uint32_t id);

}  // namespace zova::platform
