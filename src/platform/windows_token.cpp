/*
 * Copies one piece of a Windows access token into a byte buffer. ownTokenInformation opens this
 * process's token for querying around that read, and userSidOf reads the user SID from TokenUser
 * bytes.
 */
#include "platform/windows_token.h"

namespace zova::platform {

std::vector<std::byte> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<std::byte> bytes(size);
  if (size == 0 || !::GetTokenInformation(token, part, bytes.data(), size, &size)) return {};
  return bytes;
}

std::vector<std::byte> ownTokenInformation(TOKEN_INFORMATION_CLASS part) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<std::byte> bytes = tokenInformation(token, part);
  ::CloseHandle(token);
  return bytes;
}

PSID userSidOf(const std::vector<std::byte>& tokenUser) {
  // The SID points into the given bytes, so it is valid only as long as they are.
  return tokenUser.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;
}

}  // namespace zova::platform
