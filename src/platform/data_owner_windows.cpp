/*
 * Decides whether a path's owner counts as this process's user, and whether raw TOKEN_GROUPS bytes
 * hold the Administrators group. judgeOwner tries the token's user first, then its default owner,
 * and only then the Administrators group, which it accepts just when the token holds that group.
 */
#include "platform/data_owner.h"

namespace zova::platform {
namespace {

// A null SID on either side never matches, so EqualSid only ever sees two real SIDs.
bool sameSid(PSID a, PSID b) { return a != nullptr && b != nullptr && ::EqualSid(a, b); }

bool isAdministrators(PSID sid) {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof bytes;
  return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, bytes, &size) && sameSid(sid, bytes);
}

}  // namespace

OwnerVerdict judgeOwner(PSID owner, const TokenOwners& token) {
  if (sameSid(owner, token.user)) return OwnerVerdict::kOurs;
  if (sameSid(owner, token.defaultOwner)) return OwnerVerdict::kOursToGiveBack;
  if (token.administrators && isAdministrators(owner)) return OwnerVerdict::kOursToGiveBack;
  return OwnerVerdict::kAnotherUsers;
}

bool holdsAdministrators(const std::vector<std::byte>& tokenGroups) {
  if (tokenGroups.size() < sizeof(TOKEN_GROUPS)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(tokenGroups.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[i];
    if ((group.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) != 0 && isAdministrators(group.Sid)) {
      return true;
    }
  }
  return false;
}

}  // namespace zova::platform
