#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/downloads_folder.h"
#include "platform/windows_error.h"

namespace zova::platform {

Result<std::filesystem::path> downloadsFolder() {
  wchar_t* folder = nullptr;
  // KF_FLAG_CREATE makes the folder when it is missing.
  HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &folder);
  std::filesystem::path p(folder != nullptr ? folder : L"");
  ::CoTaskMemFree(folder);
  if (FAILED(result)) {
    return fail("SHGetKnownFolderPath(Downloads): " + windowsErrorText(static_cast<unsigned long>(result)));
  }
  return p;
}

}  // namespace zova::platform
