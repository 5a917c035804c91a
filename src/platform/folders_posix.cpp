#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/environment.h"

namespace zova::platform {
namespace {

Error systemError(const std::string& op, const std::filesystem::path& p, int err) {
  return Error(op + " " + p.string() + ": " + std::generic_category().message(err));
}

bool isFolder(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What makePrivate asks of one path.
struct Private {
  int openFlags;       // added to the read-only, no-follow open
  bool missingIsFine;  // a path that does not exist is left so
  mode_t mode;         // the permission bits it gets
  bool (*rightKind)(mode_t);
  const char* kindText;  // the error when it is of another kind
};

bool folderKind(mode_t m) { return S_ISDIR(m); }
bool fileKind(mode_t m) { return S_ISREG(m); }

// Opens `p` without following a link (and without blocking on a pipe),
// checks its kind and owner on the open descriptor, then sets its mode.
Status makePrivate(const std::filesystem::path& p, const Private& want) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | want.openFlags);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT && want.missingIsFine) return {};
    struct stat link {};
    if (::lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return fail(Error(p.string() + ": is a symbolic link"));
    return fail(systemError("open", p, err));
  }
  struct stat st {};
  Status result;
  if (::fstat(fd, &st) != 0) {
    result = fail(systemError("stat", p, errno));
  } else if (!want.rightKind(st.st_mode)) {
    result = fail(Error(p.string() + ": " + want.kindText));
  } else if (st.st_uid != ::geteuid()) {
    result = fail(Error(p.string() + ": owned by user " + std::to_string(st.st_uid), &kOwnedByAnotherUser));
  } else if ((st.st_mode & 07777) != want.mode && ::fchmod(fd, want.mode) != 0) {
    result = fail(systemError("chmod", p, errno));
  }
  ::close(fd);
  return result;
}

}  // namespace

const ErrorClass kOwnedByAnotherUser{"owned by another user"};

Status makeFolderPrivate(const std::filesystem::path& dir) {
  return makePrivate(dir, {O_DIRECTORY, false, 0700, &folderKind, "not a folder"});
}

Status makeFilePrivate(const std::filesystem::path& file) {
  return makePrivate(file, {0, true, 0600, &fileKind, "not a regular file"});
}

Result<std::filesystem::path> userConfigFolder() {
  if (auto xdg = environmentValue("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path p(*xdg);
    if (p.is_absolute()) return p;
  }
  auto home = environmentValue("HOME");
  if (!home || home->empty()) {
    return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  return std::filesystem::path(*home) / ".config";
}

Status makePrivateFolders(const std::filesystem::path& dir) {
  if (isFolder(dir)) return {};
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
    return fail(systemError("mkdir", dir, ENOTDIR));
  }
  auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !isFolder(parent)) {
    if (auto st = makePrivateFolders(parent); !st) return st;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    // Another process may have made it meanwhile.
    if (err == EEXIST && isFolder(dir)) return {};
    return fail(systemError("mkdir", dir, err));
  }
  return {};
}

}  // namespace zova::platform
