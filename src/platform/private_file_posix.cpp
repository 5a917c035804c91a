#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/private_file.h"

namespace zova::platform {
namespace {

Error systemError(const std::string& op, const std::filesystem::path& p, int err) {
  return Error(op + " " + p.string() + ": " + std::generic_category().message(err));
}

// Closes a descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Why an open file may not be read as this user's private file; empty when
// it may.
std::string notPrivate(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by user " + std::to_string(st.st_uid);
  if ((st.st_mode & 077) != 0) return "readable by other users";
  return {};
}

}  // namespace

Status writePrivateFile(const std::filesystem::path& file, std::string_view text) {
  auto fresh = std::filesystem::path(file.string() + ".new");
  ::unlink(fresh.c_str());  // one a crash left, or a link: removed, never followed
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(systemError("create", fresh, errno));
  {
    FdCloser closer{fd};
    // The creation mode is narrowed by the umask only; 0600 whatever it is.
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, text)) {
      int err = errno;
      ::unlink(fresh.c_str());
      return fail(systemError("write", fresh, err));
    }
  }
  if (::rename(fresh.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(fresh.c_str());
    return fail(systemError("rename", file, err));
  }
  return {};
}

Result<std::string> readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  // Not following a link, and not waiting on a pipe put in its place.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", file, errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(systemError("stat", file, errno));
  if (auto why = notPrivate(st); !why.empty()) return fail(Error(file.string() + ": " + why));
  std::string text(maxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("read", file, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return fail(Error(file.string() + ": longer than " + std::to_string(maxBytes) + " bytes"));
  text.resize(got);
  return text;
}

}  // namespace zova::platform
