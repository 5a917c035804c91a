/*
 * Checks the Windows side of the folder helpers by reading each path's discretionary access list.
 * A path counts as private when its list can be read, inherits nothing from the folders above, and
 * has only allow entries for this process's user. keepsAccessLists probes once whether this system
 * keeps a list that is set, and the privacy checks run only where it does. Cases that need a
 * symbolic link are skipped where none can be made. The tests cover userConfigFolder against
 * %APPDATA%, makePrivateFolders, and makeFolderPrivate and makeFilePrivate on each kind of path.
 */
#include <windows.h>
// After windows.h, whose types these use.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "platform/folders.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::EnvOverride;
using testing::ScratchFolder;

// How a file's access list looks from outside.
struct Access {
  bool readable = false;     // the security information could be read
  bool isProtected = false;  // entries of the folders above are not inherited
  // The number of entries in the list; 0 when there is no list at all.
  int entries = 0;
  bool onlyThisUser = false;  // every entry allows this process's user
};

// Reads TOKEN_USER with two calls: the first, given no buffer, only reports the size, and the
// second fills a buffer of that size. The SID inside points into the returned bytes, so the vector
// must outlive any use of it.
std::vector<std::byte> ourUser() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> bytes(size);
  ::GetTokenInformation(token, TokenUser, bytes.data(), size, &size);
  ::CloseHandle(token);
  return bytes;
}

Access accessOf(const std::filesystem::path& p) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access got;
  if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return got;
  }
  got.readable = true;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  got.isProtected = (control & SE_DACL_PROTECTED) != 0;
  // Static, so the bytes live for the whole process and `sid` stays valid on every later call.
  static const std::vector<std::byte> user = ourUser();
  PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  got.entries = dacl != nullptr ? dacl->AceCount : 0;
  // Starts true only when there is at least one entry, so an empty or missing list never counts as
  // this user's alone.
  got.onlyThisUser = got.entries > 0;
  for (int i = 0; i < got.entries; ++i) {
    void* ace = nullptr;
    ::GetAce(dacl, static_cast<DWORD>(i), &ace);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is the first field of the SID stored inline in the entry, so its address is that
    // SID. Any entry that is not an allow entry, or that names another SID, clears the flag.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !::EqualSid(&allowed->SidStart, sid)) {
      got.onlyThisUser = false;
    }
  }
  ::LocalFree(descriptor);
  return got;
}

bool isPrivate(const std::filesystem::path& p) {
  Access a = accessOf(p);
  return a.readable && a.isProtected && a.onlyThisUser;
}

// Whether this system keeps an access list set on a file (Wine does not:
// it reports a fixed one), probed with the system's own calls.
bool keepsAccessLists() {
  // The lambda runs once, at the first call, and its answer is kept for every later test. It
  // builds a one-entry list giving this user full access, sets it protected on a scratch folder
  // and reads it back through isPrivate. It answers false when either step fails.
  static const bool keeps = [] {
    testing::ScratchFolder dir;
    std::vector<std::byte> user = ourUser();
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID, the string-typed name field carries the SID pointer.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return false;
    // SetNamedSecurityInfoW takes a non-const string, so a modifiable copy of the path is passed.
    std::wstring path = dir.path().native();
    DWORD set = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, acl, nullptr);
    ::LocalFree(acl);
    return set == ERROR_SUCCESS && isPrivate(dir.path());
  }();
  return keeps;
}

TEST(UserConfigFolder, IsTheRoamingApplicationDataFolder) {
  auto got = userConfigFolder();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_TRUE(got->is_absolute()) << *got;
  EXPECT_TRUE(std::filesystem::is_directory(*got)) << *got;
  // The system also gives it to programs as %APPDATA%.
  wchar_t appData[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
  ASSERT_GT(length, 0u);
  // The returned length excludes the terminating null, so the string is built from exactly the
  // variable's characters.
  EXPECT_EQ(*got, std::filesystem::path(std::wstring(appData, length)));
}

TEST(MakePrivateFolders, CreatesEveryMissingParentForThisUserOnly) {
  ScratchFolder dir;
  // The non-ASCII folder name checks that wide paths keep such characters through creation.
  auto target = dir.path() / L"Thư mục" / L"b" / L"c";
  auto st = makePrivateFolders(target);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  for (const auto& p : {dir.path() / L"Thư mục", dir.path() / L"Thư mục" / L"b", target}) {
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    if (keepsAccessLists()) {
      EXPECT_TRUE(isPrivate(p)) << p;
    }
  }
  // The scratch folder was not created by the call, so it keeps its inherited list.
  EXPECT_FALSE(isPrivate(dir.path()));
  // A second call with every folder already present must also succeed.
  EXPECT_TRUE(makePrivateFolders(target).has_value());  // all there already
  // The skip comes last so the creation checks above still run and report before the test is
  // marked skipped.
  if (!keepsAccessLists()) GTEST_SKIP() << "this system does not keep access lists: folders made, not checked";
}

TEST(MakePrivateFolders, LeavesAnExistingFolderAsItIsAndRefusesAFileInTheWay) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "kept");
  ASSERT_TRUE(makePrivateFolders(dir / "kept").has_value());
  // An existing folder is not protected afterwards: it was left as it was.
  EXPECT_FALSE(accessOf(dir / "kept").isProtected);
  std::ofstream(dir / "file") << "x";
  auto st = makePrivateFolders(dir / "file" / "sub");
  ASSERT_FALSE(st.has_value());
  // The failure text names the folder-creation step that met the file.
  EXPECT_NE(st.error().text().find("mkdir "), std::string::npos) << st.error().text();
}

// A symbolic link needs a privilege (or developer mode) on Windows, and Wine
// makes one the system does not show as a link: the cases that need one are
// skipped where none can be made.
bool makeLink(const std::filesystem::path& link, const std::filesystem::path& target, bool folder) {
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE lets creation succeed in developer mode without
  // the privilege. The attribute check then rejects a link the system does not report as a reparse
  // point.
  if (!::CreateSymbolicLinkW(
          link.c_str(), target.c_str(),
          (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(MakePrivate, ProtectsFoldersAndFilesAndRefusesLinksAndOtherKindsOnWindows) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    bool folder;                        // makeFolderPrivate, else makeFilePrivate
    bool (*build)(const fs::path& at);  // makes `at`; false when it cannot be made here
    bool ok;
    const char* errorPart;
  } cases[] = {
      {"folder", true, [](const fs::path& at) { return fs::create_directory(at); }, true, nullptr},
      {"file", false, [](const fs::path& at) { return static_cast<bool>(std::ofstream(at) << "x"); }, true, nullptr},
      {"missing file", false, [](const fs::path&) { return true; }, true, nullptr},
      {"missing folder", true, [](const fs::path&) { return true; }, false, "open "},
      {"folder as the file", false, [](const fs::path& at) { return fs::create_directory(at); }, false,
       "not a regular file"},
      {"file as the folder", true, [](const fs::path& at) { return static_cast<bool>(std::ofstream(at) << "x"); },
       false, "not a folder"},
      {"link to a folder", true,
       [](const fs::path& at) {
         fs::create_directory(at.parent_path() / "target");
         return makeLink(at, at.parent_path() / "target", true);
       },
       false, "symbolic link"},
      {"link to a file", false,
       [](const fs::path& at) {
         std::ofstream(at.parent_path() / "target") << "x";
         return makeLink(at, at.parent_path() / "target", false);
       },
       false, "symbolic link"},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    ScratchFolder dir;
    auto at = dir / "private";
    // A case whose path cannot be built is recorded and passed over, and the rest still run.
    if (!c.build(at)) {
      skipped.push_back(c.what);
      continue;
    }
    auto st = c.folder ? makeFolderPrivate(at) : makeFilePrivate(at);
    ASSERT_EQ(st.has_value(), c.ok) << c.what << ": " << (st ? "" : st.error().text());
    if (!c.ok) {
      EXPECT_NE(st.error().text().find(c.errorPart), std::string::npos) << c.what << ": " << st.error().text();
      EXPECT_FALSE(st.error().is(kOwnedByAnotherUser)) << c.what;
    }
    // symlink_status counts a link as present without following it.
    bool there = fs::exists(fs::symlink_status(at));
    if (there && keepsAccessLists()) {
      // Successful cases must end private; refused ones must not have been made private.
      EXPECT_EQ(isPrivate(at), c.ok) << c.what;
    }
    if (fs::exists(dir / "target")) {
      // The target beside a refused link must still inherit, showing nothing reached it through
      // the link.
      EXPECT_FALSE(accessOf(dir / "target").isProtected) << c.what;
    }
  }
  if (!keepsAccessLists()) skipped.push_back("the access lists");
  // Every part that could not be shown is named in one skip message, after all the cases have run.
  if (!skipped.empty()) {
    std::string what;
    for (const auto& s : skipped) what += " [" + s + "]";
    GTEST_SKIP() << "not shown by this system:" << what;
  }
}

}  // namespace
}  // namespace zova::platform
