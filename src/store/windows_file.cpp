// The Windows file: LockFileEx on one byte past any data for the lock,
// FlushFileBuffers for flushes, a read-only file mapping for reads.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "store/file.h"
#include "store/store.h"

namespace zova::store {
namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

Result<std::wstring> wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return fail(Error("the file name is not UTF-8: " + text));
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// "<what>: <the system's text> (<code>)" for the calling thread's last error.
Error systemError(const std::string& what) {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return Error(what + ": " + utf8(message) + " (" + std::to_string(code) + ")");
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// The lock sits on the last byte a 64-bit offset can name: Windows enforces
// byte-range locks on reads and writes, so it must cover no data.
constexpr std::uint64_t kLockOffset = 0xFFFFFFFFFFFFFFFFull;

class WindowsMapping final : public Mapping {
 public:
  WindowsMapping(const void* view, std::uint64_t size) : view_(view), size_(size) {}
  ~WindowsMapping() override { UnmapViewOfFile(view_); }
  WindowsMapping(const WindowsMapping&) = delete;
  WindowsMapping& operator=(const WindowsMapping&) = delete;
  const std::byte* data() const override { return static_cast<const std::byte*>(view_); }
  std::uint64_t size() const override { return size_; }

 private:
  const void* view_;
  std::uint64_t size_;
};

class WindowsFile final : public File {
 public:
  WindowsFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override {
    // Released at once rather than whenever the system gets round to the
    // closed handle's locks.
    if (locked_) {
      OVERLAPPED ov = at(kLockOffset);
      UnlockFileEx(handle_, 0, 1, 0, &ov);
    }
    CloseHandle(handle_);
  }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  Result<std::uint64_t> size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return fail(systemError("size"));
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) override {
    std::size_t done = 0;
    while (done < out.size()) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, kChunk));
      DWORD got = 0;
      OVERLAPPED ov = at(offset + done);
      if (!ReadFile(handle_, out.data() + done, want, &got, &ov)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return fail(systemError("read"));
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) override {
    for (auto part : parts) {
      std::size_t done = 0;
      while (done < part.size()) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(part.size() - done, kChunk));
        DWORD written = 0;
        OVERLAPPED ov = at(offset);
        if (!WriteFile(handle_, part.data() + done, want, &written, &ov)) return fail(systemError("write"));
        if (written == 0) return fail(Error("write: no progress"));
        done += written;
        offset += written;
      }
    }
    return {};
  }

  Status sync() override {
    if (!FlushFileBuffers(handle_)) return fail(systemError("flush"));
    return {};
  }

  // Windows flushes a folder only through a handle opened for writing,
  // which not every folder grants; NTFS journals the new name in any case,
  // so a folder that cannot be flushed counts as flushed.
  Status syncFolder() override {
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (folder.empty()) folder = L".";
    HANDLE dir = CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return {};
    FlushFileBuffers(dir);
    CloseHandle(dir);
    return {};
  }

  // Only ever grows the file: Windows refuses to shrink a file while a
  // view of it is mapped, and the bytes past the data mean nothing.
  Status resize(std::uint64_t length) override {
    auto now = size();
    if (!now) return fail(now.error());
    if (length <= *now) return {};
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end)) {
      return fail(systemError("resize"));
    }
    return {};
  }

  // Windows cannot map a read-only view past the end of the file: the store
  // grows the file first.
  Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) override {
    HANDLE section = CreateFileMappingW(handle_, nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                                        static_cast<DWORD>(length), nullptr);
    if (section == nullptr) return fail(systemError("map"));
    const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    if (view == nullptr) {
      Error failed = systemError("map view");
      CloseHandle(section);
      return fail(failed);
    }
    CloseHandle(section);  // the view keeps the section alive
    return std::make_shared<const WindowsMapping>(view, length);
  }

  Result<bool> tryLock() override {
    OVERLAPPED ov = at(kLockOffset);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      locked_ = true;
      return true;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
    return fail(systemError("lock"));
  }

 private:
  static constexpr std::size_t kChunk = 1 << 30;  // one ReadFile/WriteFile call moves at most a DWORD

  HANDLE handle_;
  std::wstring path_;
  bool locked_ = false;
};

// Another handle opened without sharing what we ask, or a byte-range lock.
bool heldByAnother(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

}  // namespace

// The mode has no meaning here: a new file gets its folder's inherited
// permissions, and the program narrows them to its user afterwards. A
// program holding the file without sharing it for writing (a backup, a
// virus scan, Explorer copying the folder) lets go within moments as a
// rule: the open is retried every 50 ms until `wait` has passed.
Result<std::unique_ptr<File>> openSystemFile(const std::string& path, unsigned /*mode*/,
                                             std::chrono::milliseconds wait) {
  auto name = wide(path);
  if (!name) return fail(name.error());
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<File>(std::make_unique<WindowsFile>(handle, std::move(*name)));
    }
    if (!heldByAnother(GetLastError())) return fail(systemError("open " + path));
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(Error(path + ": " + kFileHeld.name, &kFileHeld));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::uint32_t systemPageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace zova::store
