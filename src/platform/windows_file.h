// What the Windows side's file code shares: a handle closed on every way
// out, a path as UTF-8 text, and the error of a failed call on a path.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"

namespace zova::platform {

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string pathText(const std::filesystem::path& p);

// "<op> <path>: <the system's message for err>".
Error pathError(const std::string& op, const std::filesystem::path& p, DWORD err);

}  // namespace zova::platform
