/*
 * Tells whether a process recorded by id and creation time still runs. Creation times are compared
 * so that a reused id is not taken for the recorded process. Each creation time is a FILETIME
 * joined into 64 bits, and this process's own time is read once and cached.
 */
#include <windows.h>

#include "platform/process_alive.h"

namespace zova::platform {
namespace {

std::uint64_t creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  // 0 when the times cannot be read, which then matches no recorded nonzero time.
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::uint64_t ownCreationTime() {
  static const std::uint64_t created = creationTime(::GetCurrentProcess());
  return created;
}

bool processRuns(std::uint32_t id, std::uint64_t created) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // No such process is ERROR_INVALID_PARAMETER; anything else (access
  // denied) is a process that exists.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  // A process that has exited, while a handle to it is still held, has a status other than
  // STILL_ACTIVE and counts as ended.
  bool runs = creationTime(process) == created && ::GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

}  // namespace zova::platform
