// The POSIX file: flock for the lock, fdatasync for flushes, mmap for reads;
// pread, pwritev and fdatasync are called through the table of
// system_calls.h (a test seam for short transfers and EINTR).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/file.h"
#include "store/system_calls.h"

namespace zova::store {
namespace detail {

SystemCalls& systemCalls() {
  static SystemCalls calls{::pwritev, ::pread, ::fdatasync};
  return calls;
}

}  // namespace detail
namespace {

Error systemError(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

// An address range reserved once and larger than the file, so that the file
// grows inside it: pages stay mapped in across growth instead of being
// unmapped and faulted in again. Unmapped when its last mapping goes.
struct MappedRange {
  void* addr = nullptr;
  std::uint64_t length = 0;
  ~MappedRange() {
    if (addr != nullptr) munmap(addr, length);
  }
};

// The file's first size() bytes of a range; nothing past them is read.
class PosixMapping final : public Mapping {
 public:
  PosixMapping(std::shared_ptr<const MappedRange> range, std::uint64_t size) : range_(std::move(range)), size_(size) {}
  const std::byte* data() const override { return static_cast<const std::byte*>(range_->addr); }
  std::uint64_t size() const override { return size_; }
  void prefetch(std::uint64_t offset, std::uint64_t length) const override {
    static const std::uint64_t kSystemPage = systemPageSize();
    std::uint64_t from = offset / kSystemPage * kSystemPage;
    std::uint64_t to = std::min(offset + length, size_);
    if (from >= to) return;
    // Only a hint: a kernel without this advice maps the pages on demand.
    (void)madvise(static_cast<char*>(range_->addr) + from, to - from, MADV_POPULATE_READ);
  }

 private:
  std::shared_ptr<const MappedRange> range_;
  std::uint64_t size_;
};

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }  // also releases the flock

  Result<std::uint64_t> size() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return fail(systemError("stat"));
    return static_cast<std::uint64_t>(st.st_size);
  }

  Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n =
          detail::systemCalls().pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(systemError("read"));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) override {
    std::vector<iovec> iov;
    iov.reserve(parts.size());
    for (auto part : parts) {
      if (!part.empty()) iov.push_back({const_cast<std::byte*>(part.data()), part.size()});
    }
    std::size_t first = 0;
    while (first < iov.size()) {
      int n = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
      ssize_t written = detail::systemCalls().pwritev(fd_, iov.data() + first, n, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return fail(systemError("write"));
      if (written == 0) return fail(Error("write: no progress"));
      offset += static_cast<std::uint64_t>(written);
      auto left = static_cast<std::size_t>(written);
      while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (left > 0) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    return {};
  }

  Status sync() override {
    while (detail::systemCalls().fdatasync(fd_) != 0) {
      if (errno != EINTR) return fail(systemError("fdatasync"));
    }
    return {};
  }

  Status syncFolder() override {
    std::string folder = std::filesystem::path(path_).parent_path().string();
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(systemError("open " + folder));
    int rc = 0;
    while ((rc = fsync(dir)) != 0 && errno == EINTR) {
    }
    Status st = rc == 0 ? Status{} : fail(systemError("fsync " + folder));
    ::close(dir);
    return st;
  }

  Status resize(std::uint64_t length) override {
    while (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return fail(systemError("truncate"));
    }
    return {};
  }

  // Reserves at least 1 GiB of addresses, and twice the file beyond that,
  // and hands out views of that one range until the file outgrows it.
  Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) override {
    if (range_ == nullptr || range_->length < length) {
      constexpr std::uint64_t kReserve = std::uint64_t{1} << 30;
      auto range = std::make_shared<MappedRange>();
      range->length = std::max(kReserve, 2 * length);
      range->addr = mmap(nullptr, range->length, PROT_READ, MAP_SHARED, fd_, 0);
      if (range->addr == MAP_FAILED) {  // too few addresses: the file's length alone
        range->length = length;
        range->addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
      }
      if (range->addr == MAP_FAILED) {
        range->addr = nullptr;
        return fail(systemError("mmap"));
      }
      range_ = std::move(range);
    }
    return std::make_shared<const PosixMapping>(range_, length);
  }

  // Read-ahead on this descriptor only; the mapping keeps its read-around.
  void adviseScatteredReads(bool on) override {
    (void)posix_fadvise(fd_, 0, 0, on ? POSIX_FADV_RANDOM : POSIX_FADV_NORMAL);
  }

  Result<bool> tryLock() override {
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) return fail(systemError("flock"));
    }
    return true;
  }

 private:
  int fd_;
  std::string path_;
  std::shared_ptr<const MappedRange> range_;
};

}  // namespace

// Linux has no sharing modes: nothing to wait for.
Result<std::unique_ptr<File>> openSystemFile(const std::string& path, unsigned mode, std::chrono::milliseconds) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(systemError("open " + path));
  return std::unique_ptr<File>(std::make_unique<PosixFile>(fd, path));
}

std::uint32_t systemPageSize() { return static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace zova::store
