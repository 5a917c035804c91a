/*
 * Backs MemoryFile on Linux with a memfd. create makes the descriptor, the object owns and closes
 * it, and path names it through /proc/self/fd so a library can open the same file by path. readAll
 * uses positioned reads, leaving the descriptor's offset wherever other users of the file left it.
 */
#include "platform/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zova::platform {
namespace {

Error systemError(const char* what) {
  return Error(std::string("in-memory file: ") + what + ": " + std::strerror(errno));
}

}  // namespace

Result<MemoryFile> MemoryFile::create(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return fail(systemError("memfd_create"));
  return MemoryFile(fd);
}

void MemoryFile::removeLeftovers() {}

// The path carries this process's descriptor number, so it opens the file only from within this
// process and only while fd_ is open.
MemoryFile::MemoryFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor moves into `gone`, whose destructor closes it when this block ends.
    MemoryFile gone(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result<std::string> MemoryFile::readAll() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return fail(systemError("fstat"));
  // Sized from fstat at this moment; if the file shrinks during the reads, pread returns 0, the
  // loop stops and the resize keeps only the bytes read.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("pread"));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace zova::platform
