#include <windows.h>
// After windows.h, whose types these use.
#include <accctrl.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_owner.h"
#include "platform/folders.h"
#include "platform/known_folder.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"
#include "platform/windows_token.h"

namespace zova::platform {
namespace {

std::string pathText(const std::filesystem::path& p) { return utf8Text(p.native()); }

Error systemError(const std::string& op, const std::filesystem::path& p, DWORD err) {
  return Error(op + " " + pathText(p) + ": " + windowsErrorText(err));
}

// Closes a handle on every way out.
struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Frees what the security functions allocate with LocalAlloc.
struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The user this process runs as, the owner its new files get (the same
// user, or the Administrators group in an elevated process), and whether
// it holds the Administrators group.
struct ThisUser {
  std::vector<std::byte> user = ownTokenInformation(TokenUser);
  std::vector<std::byte> owner = ownTokenInformation(TokenOwner);
  bool administrators = holdsAdministrators(ownTokenInformation(TokenGroups));

  PSID userSid() const { return userSidOf(user); }
  TokenOwners owners() const {
    return {userSid(), owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner,
            administrators};
  }
};

const ThisUser& thisUser() {
  static const ThisUser user;
  return user;
}

std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  std::unique_ptr<wchar_t, LocalFreer> owned(text);
  return utf8Text(text);
}

// An access list that lets only this user in, with every right; a folder's
// entry is inherited by what is created inside it.
struct PrivateAcl {
  std::vector<std::byte> bytes;
  PACL get() { return reinterpret_cast<PACL>(bytes.data()); }
};

std::optional<PrivateAcl> privateAcl(bool folder) {
  PSID user = thisUser().userSid();
  if (user == nullptr) return std::nullopt;
  PrivateAcl acl;
  DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
  acl.bytes.resize(size);
  DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
  if (!::InitializeAcl(acl.get(), size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl.get(), ACL_REVISION, inherit, FILE_ALL_ACCESS, user)) {
    return std::nullopt;
  }
  return acl;
}

// What makePrivate asks of one path.
struct Private {
  bool folder;           // a folder, else a regular file
  bool missingIsFine;    // a path that does not exist is left so
  const char* kindText;  // the error when it is of another kind
};

// Opens `p` itself, never what a symbolic link or junction points to. The
// right to give the path back to its user is asked too, and left out where
// the access list does not grant it (then only the user's own path passes).
HANDLE openItself(const std::filesystem::path& p) {
  const DWORD rights = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE raw = ::CreateFileW(p.c_str(), rights | WRITE_OWNER, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (raw != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED) return raw;
  return ::CreateFileW(p.c_str(), rights, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The path's owner, judged: another user's is refused with its SID named;
// one this user made elevated is given back to the user.
Result<OwnerVerdict> ownerOf(HANDLE raw, const std::filesystem::path& p) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR described = nullptr;
  DWORD err =
      ::GetSecurityInfo(raw, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &described);
  if (err != ERROR_SUCCESS) return fail(systemError("GetSecurityInfo", p, err));
  std::unique_ptr<void, LocalFreer> ownedDescription(described);
  OwnerVerdict verdict = owner != nullptr ? judgeOwner(owner, thisUser().owners()) : OwnerVerdict::kAnotherUsers;
  if (verdict == OwnerVerdict::kAnotherUsers) {
    return fail(Error(pathText(p) + ": owned by user " + (owner ? sidText(owner) : "?"), &kOwnedByAnotherUser));
  }
  return verdict;
}

// Checks the kind and owner of `p` on the open handle, then gives it the
// private access list, protected from the entries of the folders above it,
// and the user as owner where an elevated run left it to Administrators.
Status makePrivate(const std::filesystem::path& p, const Private& want) {
  HANDLE raw = openItself(p);
  if (raw == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return fail(Error(pathText(p) + ": is a symbolic link"));
    }
    if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && want.missingIsFine) return {};
    return fail(systemError("open", p, err));
  }
  OwnedHandle file(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(raw, &info)) return fail(systemError("stat", p, ::GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(Error(pathText(p) + ": is a symbolic link"));
  }
  bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isFolder != want.folder || (!isFolder && ::GetFileType(raw) != FILE_TYPE_DISK)) {
    return fail(Error(pathText(p) + ": " + want.kindText));
  }
  auto verdict = ownerOf(raw, p);
  if (!verdict) return fail(verdict.error());
  auto acl = privateAcl(want.folder);
  if (!acl) return fail(systemError("SetSecurityInfo", p, ::GetLastError()));
  bool giveBack = *verdict == OwnerVerdict::kOursToGiveBack;
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  DWORD err = ::SetSecurityInfo(raw, SE_FILE_OBJECT, parts | (giveBack ? OWNER_SECURITY_INFORMATION : 0),
                                giveBack ? thisUser().userSid() : nullptr, nullptr, acl->get(), nullptr);
  if (err != ERROR_SUCCESS) return fail(systemError("SetSecurityInfo", p, err));
  return {};
}

bool isFolder(const std::filesystem::path& p) {
  DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates one folder with the private access list from the start, owned
// by the user even in an elevated run (whose default owner is the
// Administrators group, which a normal run does not hold enabled).
BOOL createPrivateFolder(const std::filesystem::path& dir) {
  auto acl = privateAcl(true);
  SECURITY_DESCRIPTOR descriptor{};
  if (!acl || !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&descriptor, thisUser().userSid(), FALSE) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl->get(), FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return FALSE;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return ::CreateDirectoryW(dir.c_str(), &attributes);
}

}  // namespace

const ErrorClass kOwnedByAnotherUser{"owned by another user"};

Status makeFolderPrivate(const std::filesystem::path& dir) { return makePrivate(dir, {true, false, "not a folder"}); }

Status makeFilePrivate(const std::filesystem::path& file) {
  return makePrivate(file, {false, true, "not a regular file"});
}

Result<std::filesystem::path> userConfigFolder() {
  return knownFolder(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, "RoamingAppData");
}

Status makePrivateFolders(const std::filesystem::path& dir) {
  if (isFolder(dir)) return {};
  if (::GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(systemError("mkdir", dir, ERROR_DIRECTORY));
  }
  auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !isFolder(parent)) {
    if (auto st = makePrivateFolders(parent); !st) return st;
  }
  if (!createPrivateFolder(dir)) {
    DWORD err = ::GetLastError();
    // Another process may have made it meanwhile.
    if (err == ERROR_ALREADY_EXISTS && isFolder(dir)) return {};
    return fail(systemError("mkdir", dir, err));
  }
  return {};
}

}  // namespace zova::platform
