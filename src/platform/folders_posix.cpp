#include "platform/folders.h"

#include <sys/stat.h>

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

}  // namespace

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
