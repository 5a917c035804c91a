/*
 * Carries out the pending file calls with POSIX descriptors. A file is created exclusively and
 * written until every byte is out. Kernel write-back of written ranges can be started early, and
 * at the end the file is fsynced and closed. It is then moved to a name that must be free, and the
 * folder is synced so the new entry survives a crash.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/pending_file_system.h"

namespace zova::platform::pending {
namespace {

Error systemError(const std::string& op, const std::filesystem::path& p, int err) {
  // The message joins the operation, the path and the errno text, such as "open /a/b: File
  // exists".
  return Error(op + " " + p.string() + ": " + std::generic_category().message(err));
}

// Makes the folder's new entry durable.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened stays unsynced; the rename has already happened, so no error is
  // given.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<NativeFile> createNew(const std::filesystem::path& file) {
  // O_EXCL makes the call fail with EEXIST when the name exists; the mode 0666 is narrowed by the
  // umask.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(systemError("open", file, errno));
  return fd;
}

Status writeAll(NativeFile file, const std::filesystem::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(file), bytes.data(), bytes.size());
    // A write interrupted by a signal before it wrote anything is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("write", path, errno));
    // A write that wrote nothing is reported as a full disk, so the loop cannot spin.
    if (n == 0) return fail(systemError("write", path, ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void startWriteBack(NativeFile file, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

Status flushAndClose(NativeFile& file, const std::filesystem::path& path) {
  if (::fsync(static_cast<int>(file)) != 0) return fail(systemError("fsync", path, errno));
  int closed = ::close(static_cast<int>(file));
  // The file is marked closed even when close fails, so closeQuietly in the destructor never
  // closes it a second time; after an fsync failure it stays open for that.
  file = kClosed;
  if (closed != 0) return fail(systemError("close", path, errno));
  return {};
}

void closeQuietly(NativeFile& file) {
  if (file == kClosed) return;
  ::close(static_cast<int>(file));
  file = kClosed;
}

void removeQuietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// The error of a rename that refuses an existing name, 0 when renamed.
// RENAME_NOREPLACE does that; on a file system without it, a hard link and
// an unlink do the same.
int renameError(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE fails with EEXIST when `to` exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag is not supported; any other error, EEXIST included, is returned
  // as it is.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link also fails with EEXIST when `to` exists, so the fallback never replaces a file either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

Result<bool> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  int err = renameError(from, to);
  // A taken name is an ordinary outcome, false, on which keep tries the next number.
  if (err == EEXIST) return false;
  if (err != 0) return fail(systemError("rename", to, err));
  syncFolder(to.parent_path());
  return true;
}

}  // namespace zova::platform::pending
