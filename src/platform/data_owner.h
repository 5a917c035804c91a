// Whose data folder and store file this process may take as its own user's.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace zova::platform {

// What this process's token says about owners.
struct TokenOwners {
  PSID user = nullptr;          // the user the process runs as
  PSID defaultOwner = nullptr;  // the owner its new files get (Administrators when elevated)
  // The token holds the Administrators group, enabled (elevated) or for
  // deny only (the same administrator not elevated).
  bool administrators = false;
};

enum class OwnerVerdict {
  kOurs,            // owned by the user
  kOursToGiveBack,  // made by this user in an elevated run: owned by Administrators or the token's default owner
  kAnotherUsers,    // refused
};

// How a path owned by `owner` is taken. An elevated run of the same user
// leaves its files to the Administrators group; the next normal run takes
// them back, as the token still holds that group.
OwnerVerdict judgeOwner(PSID owner, const TokenOwners& token);

// Whether TokenGroups bytes hold the Administrators group, enabled or for
// deny only.
bool holdsAdministrators(const std::vector<std::byte>& tokenGroups);

}  // namespace zova::platform
