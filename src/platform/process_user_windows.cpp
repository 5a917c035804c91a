/*
 * Compares the user SID in a process's token with this process's own, read once, after checking
 * with limited query rights that the process still runs. Each failing call yields kUnreadable with
 * its name and last error code.
 */
#include <windows.h>

#include <vector>

#include "platform/process_user.h"
#include "platform/windows_token.h"

namespace zova::platform {
namespace {

// GetLastError is read here, so this must run before any later call can overwrite the code.
ProcessUser unreadable(const char* call) { return {ProcessUser::Kind::kUnreadable, call, ::GetLastError()}; }

// The user of an open process's token, compared with ours.
ProcessUser tokenUser(HANDLE process, PSID ours) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return unreadable("OpenProcessToken");
  std::vector<std::byte> theirs = tokenInformation(token, TokenUser);
  // Built before CloseHandle so that it holds the error left by tokenInformation, not one set by
  // the close.
  ProcessUser user = unreadable("GetTokenInformation");
  ::CloseHandle(token);
  if (userSidOf(theirs) == nullptr) return user;
  return {::EqualSid(userSidOf(theirs), ours) ? ProcessUser::Kind::kThisUser : ProcessUser::Kind::kAnotherUser};
}

}  // namespace

ProcessUser processUser(std::uint32_t id) {
  if (id == ::GetCurrentProcessId()) return {ProcessUser::Kind::kThisUser};
  // Read on the first call only and reused by every later call.
  static const std::vector<std::byte> ours = ownTokenInformation(TokenUser);
  if (userSidOf(ours) == nullptr) return unreadable("GetTokenInformation");
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return unreadable("OpenProcess");
  DWORD status = 0;
  // STILL_ACTIVE means the process is running; any other exit code means it has ended while our
  // handle keeps it open.
  ProcessUser user = !::GetExitCodeProcess(process, &status) ? unreadable("GetExitCodeProcess")
                     : status != STILL_ACTIVE                ? ProcessUser{ProcessUser::Kind::kEnded}
                                                             : tokenUser(process, userSidOf(ours));
  ::CloseHandle(process);
  return user;
}

}  // namespace zova::platform
