#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/memory_file.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

Error systemError(const char* what, DWORD err) {
  return Error(std::string("in-memory file: ") + what + ": " + windowsErrorText(err));
}

// A name no other file in the folder has: this process, a count, and the
// time, so a name left by an earlier run is never met again.
std::wstring uniqueName(const char* name) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return wideText(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(now.QuadPart) + L".tmp";
}

}  // namespace

// The file is a temporary one (the system keeps it in its cache and writes
// it out only under memory pressure) that another library must be able to
// open by its path. Windows refuses that open when a handle was made with
// FILE_FLAG_DELETE_ON_CLOSE (the C library's fopen does not share delete
// access), so the file is removed when the MemoryFile ends instead.
Result<MemoryFile> MemoryFile::create(const char* name) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return fail(systemError("GetTempPath", ::GetLastError()));
  std::wstring path = std::wstring(folder, length) + uniqueName(name);
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(systemError("CreateFile", ::GetLastError()));
  return MemoryFile(handle, utf8Text(path));
}

MemoryFile::MemoryFile(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

MemoryFile::~MemoryFile() {
  if (handle_ == nullptr) return;
  ::CloseHandle(handle_);
  ::DeleteFileW(wideText(path_).c_str());
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    MemoryFile gone(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Result<std::string> MemoryFile::readAll() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_, &size)) return fail(systemError("GetFileSizeEx", ::GetLastError()));
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Positioned reads: the handle's own position is not relied on.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    DWORD step = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_, bytes.data() + done, step, &got, &at)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return fail(systemError("ReadFile", err));
    }
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace zova::platform
