/*
 * Looks up a shell known folder's path and turns a failed HRESULT into an error named by the
 * caller.
 */
#include "platform/known_folder.h"

#include <string>

#include "platform/windows_error.h"

namespace zova::platform {

Result<std::filesystem::path> knownFolder(const KNOWNFOLDERID& id, DWORD flags, const char* name) {
  wchar_t* folder = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, flags, nullptr, &folder);
  std::filesystem::path p(folder != nullptr ? folder : L"");
  ::CoTaskMemFree(folder);
  if (FAILED(result)) {
    return fail("SHGetKnownFolderPath(" + std::string(name) + "): " +
                windowsErrorText(static_cast<unsigned long>(result)));
  }
  return p;
}

}  // namespace zova::platform
