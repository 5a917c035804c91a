/*
 * Carries out the pending file calls with Win32 handles held as integers. A file is created hidden
 * and exclusively, and written in pieces of at most 1 GiB. It is flushed with FlushFileBuffers,
 * closed and unhidden, then moved by MoveFileExW, which refuses an existing target because no
 * replace flag is given. Starting write-back early does nothing here.
 */
#include <windows.h>

#include <algorithm>

#include "platform/pending_file_system.h"
#include "platform/windows_error.h"

namespace zova::platform::pending {
namespace {

Error systemError(const std::string& op, const std::filesystem::path& p, DWORD err) {
  return Error(op + " " + p.string() + ": " + windowsErrorText(err));
}

HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

Result<NativeFile> createNew(const std::filesystem::path& file) {
  // Hidden while it is written; the attribute is taken off before the rename.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(systemError("CreateFile", file, ::GetLastError()));
  return reinterpret_cast<NativeFile>(h);
}

Status writeAll(NativeFile file, const std::filesystem::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each WriteFile takes a DWORD count, so 3 GiB left goes out as three writes of 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handleOf(file), bytes.data(), chunk, &written, nullptr)) {
      return fail(systemError("WriteFile", path, ::GetLastError()));
    }
    // A write with no progress is reported as a full disk, so the loop ends.
    if (written == 0) return fail(systemError("WriteFile", path, ERROR_DISK_FULL));
    bytes.remove_prefix(written);
  }
  return {};
}

void startWriteBack(NativeFile, std::uint64_t, std::uint64_t) {}

Status flushAndClose(NativeFile& file, const std::filesystem::path& path) {
  if (!::FlushFileBuffers(handleOf(file))) return fail(systemError("FlushFileBuffers", path, ::GetLastError()));
  // The handle was opened with share mode 0, which would block the move, so it is closed before
  // the attribute change and the rename.
  closeQuietly(file);
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return {};
}

void closeQuietly(NativeFile& file) {
  if (file == kClosed) return;
  ::CloseHandle(handleOf(file));
  file = kClosed;
}

void removeQuietly(const std::filesystem::path& path) { ::DeleteFileW(path.c_str()); }

// Without MOVEFILE_REPLACE_EXISTING an existing name is refused.
Result<bool> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  DWORD err = ::GetLastError();
  // Both codes mean the target name is taken, and keep then tries the next number.
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
  return fail(systemError("MoveFileEx", to, err));
}

}  // namespace zova::platform::pending
