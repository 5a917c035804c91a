// An elevated run leaves the data to the Administrators group; the same
// user's next normal run takes it back, another user's data stays refused.
#include <windows.h>
// After windows.h, whose types these use.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_owner.h"
#include "platform/folders.h"
#include "platform/windows_token.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

// A SID from its text, freed with the object.
struct Sid {
  explicit Sid(const wchar_t* text) { ::ConvertStringSidToSidW(text, &sid); }
  ~Sid() { ::LocalFree(sid); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID sid = nullptr;
};

TEST(JudgeOwner, GivesBackWhatAnElevatedRunOfThisUserLeftAndRefusesOthers) {
  const Sid user(L"S-1-5-21-1-2-3-1001"), other(L"S-1-5-21-1-2-3-1002"), admins(L"S-1-5-32-544");
  // "held": the token holds the Administrators group (enabled or for deny
  // only); "elevated": Administrators is also the token's default owner.
  const struct {
    const char* what;
    PSID owner;
    TokenOwners token;
    OwnerVerdict verdict;
  } cases[] = {
      {"the user's own", user.sid, {user.sid, user.sid, false}, OwnerVerdict::kOurs},
      {"Administrators, held", admins.sid, {user.sid, user.sid, true}, OwnerVerdict::kOursToGiveBack},
      {"Administrators, elevated", admins.sid, {user.sid, admins.sid, true}, OwnerVerdict::kOursToGiveBack},
      {"Administrators, not held", admins.sid, {user.sid, user.sid, false}, OwnerVerdict::kAnotherUsers},
      {"another user, admin token", other.sid, {user.sid, admins.sid, true}, OwnerVerdict::kAnotherUsers},
      {"another user", other.sid, {user.sid, user.sid, false}, OwnerVerdict::kAnotherUsers},
  };
  for (const auto& c : cases) EXPECT_EQ(judgeOwner(c.owner, c.token), c.verdict) << c.what;
}

// TokenGroups bytes holding one group with the given attributes.
std::vector<std::byte> groupsOf(PSID group, DWORD attributes) {
  std::vector<std::byte> bytes(sizeof(TOKEN_GROUPS));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(bytes.data());
  groups->GroupCount = 1;
  groups->Groups[0].Sid = group;
  groups->Groups[0].Attributes = attributes;
  return bytes;
}

TEST(HoldsAdministrators, CountsTheGroupEnabledOrForDenyOnly) {
  const Sid admins(L"S-1-5-32-544"), users(L"S-1-5-32-545");
  const struct {
    const char* what;
    std::vector<std::byte> groups;
    bool holds;
  } cases[] = {
      {"enabled (elevated)", groupsOf(admins.sid, SE_GROUP_ENABLED | SE_GROUP_MANDATORY), true},
      {"deny only (not elevated)", groupsOf(admins.sid, SE_GROUP_USE_FOR_DENY_ONLY), true},
      {"present but disabled", groupsOf(admins.sid, 0), false},
      {"only Users", groupsOf(users.sid, SE_GROUP_ENABLED), false},
      {"no groups read", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(holdsAdministrators(c.groups), c.holds) << c.what;
}

// The owner of a path, as text; empty when it cannot be read.
std::wstring ownerText(const std::filesystem::path& p) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring got = ::ConvertSidToStringSidW(owner, &text) ? text : L"";
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return got;
}

std::wstring ourUserText() {
  std::vector<std::byte> user = ownTokenInformation(TokenUser);
  wchar_t* text = nullptr;
  std::wstring got = ::ConvertSidToStringSidW(userSidOf(user), &text) ? text : L"";
  ::LocalFree(text);
  return got;
}

// Sets the owner; what the system did instead when it does not keep it.
std::optional<std::string> setOwner(const std::filesystem::path& p, const wchar_t* sidText) {
  Sid sid(sidText);
  std::wstring path = p.native();
  DWORD set = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid.sid, nullptr,
                                      nullptr, nullptr);
  std::wstring now = ownerText(p);
  if (set == ERROR_SUCCESS && now == sidText) return std::nullopt;
  return "SetNamedSecurityInfo gave " + std::to_string(set) + ", the owner read back is " +
         std::string(now.begin(), now.end());
}

TEST(MakePrivate, TakesBackTheDataFolderAndStoreFileAnElevatedRunLeftToAdministrators) {
  if (!holdsAdministrators(ownTokenInformation(TokenGroups))) {
    GTEST_SKIP() << "this token does not hold the Administrators group";
  }
  testing::ScratchFolder dir;
  auto folder = dir / "HoaDon";
  ASSERT_TRUE(makePrivateFolders(folder).has_value());
  EXPECT_EQ(ownerText(folder), ourUserText()) << "a new folder is the user's";
  std::ofstream(folder / "hoa-don.db") << "x";
  for (const auto& p : {folder, folder / "hoa-don.db"}) {
    if (auto refused = setOwner(p, L"S-1-5-32-544")) {
      GTEST_SKIP() << "this system does not keep Administrators as a file's owner: " << *refused;
    }
  }
  auto st = makeFolderPrivate(folder);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  st = makeFilePrivate(folder / "hoa-don.db");
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(ownerText(folder), ourUserText());
  EXPECT_EQ(ownerText(folder / "hoa-don.db"), ourUserText());
}

}  // namespace
}  // namespace zova::platform
