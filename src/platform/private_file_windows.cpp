#include <windows.h>

#include "platform/folders.h"
#include "platform/private_file.h"
#include "platform/windows_file.h"

namespace zova::platform {
namespace {

// Creates `file`, which must not exist, with `text`. It gets the access list
// its private folder passes down from the moment it exists.
Status createWith(const std::filesystem::path& file, std::string_view text) {
  HANDLE raw = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return fail(pathError("create", file, ::GetLastError()));
  OwnedHandle owned(raw);
  DWORD written = 0;
  if (!::WriteFile(raw, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size()) {
    return fail(pathError("write", file, ::GetLastError()));
  }
  return {};
}

}  // namespace

Status writePrivateFile(const std::filesystem::path& file, std::string_view text) {
  auto fresh = std::filesystem::path(file.native() + L".new");
  ::DeleteFileW(fresh.c_str());  // one a crash left, or a link: removed, never followed
  Status made = createWith(fresh, text);
  // Its own protected access list, whatever the folder passes down.
  if (made) made = makeFilePrivate(fresh);
  if (made && !::MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    made = fail(pathError("rename", file, ::GetLastError()));
  }
  if (!made) ::DeleteFileW(fresh.c_str());
  return made;
}

Result<std::string> readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  // Refuses a link, another kind of file and another owner.
  if (auto mine = makeFilePrivate(file); !mine) return fail(mine.error());
  HANDLE raw = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return fail(pathError("open", file, ::GetLastError()));
  OwnedHandle owned(raw);
  if (::GetFileType(raw) != FILE_TYPE_DISK) return fail(Error(pathText(file) + ": not a regular file"));
  std::string text(maxBytes + 1, '\0');
  DWORD got = 0;
  if (!::ReadFile(raw, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) {
    return fail(pathError("read", file, ::GetLastError()));
  }
  if (got > maxBytes) return fail(Error(pathText(file) + ": longer than " + std::to_string(maxBytes) + " bytes"));
  text.resize(got);
  return text;
}

}  // namespace zova::platform
