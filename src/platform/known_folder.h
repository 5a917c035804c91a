// A known folder of the Windows shell by its id (Windows only).
#pragma once

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "core/error.h"

namespace zova::platform {

// The folder's path; `name` names it in the error.
Result<std::filesystem::path> knownFolder(const KNOWNFOLDERID& id, DWORD flags, const char* name);

}  // namespace zova::platform
