// A path for a library that opens files with the C library's narrow
// functions (fopen), which read it in the process's code page.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace zova::platform {

// The class of the error when an existing path has no form in the code page.
extern const ErrorClass kPathNotInCodePage;

// The existing path `p` as fopen takes it. Linux: its bytes. Windows: UTF-8
// where the process's code page is UTF-8 (the program's manifest asks for
// it; Windows 10 before version 1903 ignores that); else its short (8.3)
// form in the code page, when every character of it is there; else an
// error of class kPathNotInCodePage naming the path.
Result<std::string> narrowPath(const std::filesystem::path& p);

#if defined(_WIN32)
// The same for the code page `codePage`, for the tests.
Result<std::string> narrowPathIn(const std::filesystem::path& p, unsigned codePage);
#endif

}  // namespace zova::platform
