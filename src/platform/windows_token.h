// Who a Windows process runs as, from its access token.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace zova::platform {

// One piece of the token's information (TokenUser, TokenOwner, ...) as the
// system lays it out; empty when it cannot be read.
std::vector<std::byte> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS part);

// The same of this process's own token.
std::vector<std::byte> ownTokenInformation(TOKEN_INFORMATION_CLASS part);

// The user SID inside TokenUser bytes; null when they are empty.
PSID userSidOf(const std::vector<std::byte>& tokenUser);

}  // namespace zova::platform
