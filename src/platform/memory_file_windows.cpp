#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/memory_file.h"
#include "platform/narrow_path.h"
#include "platform/process_alive.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

Error systemError(const char* what, DWORD err) {
  return Error(std::string("in-memory file: ") + what + ": " + windowsErrorText(err));
}

// A name no other file in the folder has: this process (its id and
// creation time, which removeLeftovers reads back), a count, and the time.
std::wstring uniqueName(const char* name) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return wideText(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(ownCreationTime()) +
         L"-" + std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(now.QuadPart) + L".tmp";
}

// The user's temporary folder, with its trailing separator.
std::optional<std::wstring> temporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::wstring(folder, length);
}

// The process id and creation time in a name uniqueName made: the first two
// of its last four dash-separated numbers before ".tmp".
std::optional<std::pair<std::uint32_t, std::uint64_t>> creatorOf(std::wstring_view file) {
  constexpr std::wstring_view kEnd = L".tmp";
  if (file.size() <= kEnd.size() || !file.ends_with(kEnd)) return std::nullopt;
  file.remove_suffix(kEnd.size());
  std::uint64_t fields[4] = {};
  for (int i = 3; i >= 0; --i) {
    std::size_t dash = file.rfind(L'-');
    std::wstring_view digits = file.substr(dash == std::wstring_view::npos ? 0 : dash + 1);
    if (dash == std::wstring_view::npos || digits.empty() || digits.size() > 20) return std::nullopt;
    for (wchar_t c : digits) {
      if (c < L'0' || c > L'9') return std::nullopt;
      fields[i] = fields[i] * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    file = file.substr(0, dash);
  }
  if (fields[0] > 0xFFFFFFFFu) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(fields[0]), fields[1]};
}

// Removes the file, retrying for a moment while another program (an
// antivirus scanning the finished statement) holds it without sharing
// deletion.
void removeFile(const std::wstring& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::DeleteFileW(path.c_str())) return;
    DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) return;
    ::Sleep(50);
  }
}

constexpr int kMostLeftoversLooked = 10000;  // entries of the temporary folder looked at, at most

}  // namespace

// The file is a temporary one (the system keeps it in its cache and writes
// it out only under memory pressure) that another library must be able to
// open by its path. Windows refuses that open when a handle was made with
// FILE_FLAG_DELETE_ON_CLOSE (the C library's fopen does not share delete
// access), so the file is removed when the MemoryFile ends instead.
Result<MemoryFile> MemoryFile::create(const char* name) {
  auto folder = temporaryFolder();
  if (!folder) return fail(systemError("GetTempPath", ::GetLastError()));
  std::wstring path = *folder + uniqueName(name);
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(systemError("CreateFile", ::GetLastError()));
  // Made first, so that it goes again when no path can name it.
  MemoryFile made(handle, path, {});
  auto narrow = narrowPath(path);
  if (!narrow) return fail(narrow.error());
  made.path_ = std::move(*narrow);
  return made;
}

MemoryFile::MemoryFile(void* handle, std::wstring file, std::string path)
    : handle_(handle), file_(std::move(file)), path_(std::move(path)) {}

MemoryFile::~MemoryFile() {
  if (handle_ == nullptr) return;
  ::CloseHandle(handle_);
  removeFile(file_);
}

// Only names this program makes ("zova-" ... ".tmp" with a creator) are
// touched, and only regular files: a link or a folder is left alone.
void MemoryFile::removeLeftovers() {
  auto folder = temporaryFolder();
  if (!folder) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW((*folder + L"zova-*.tmp").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  int looked = 0;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    auto creator = creatorOf(found.cFileName);
    if (creator && !processRuns(creator->first, creator->second)) ::DeleteFileW((*folder + found.cFileName).c_str());
  } while (++looked < kMostLeftoversLooked && ::FindNextFileW(search, &found));
  ::FindClose(search);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_)), path_(std::move(other.path_)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    MemoryFile gone(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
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
