/*
 * On Linux a path's native bytes are already what fopen takes.
 */
#include "platform/narrow_path.h"

namespace zova::platform {

const ErrorClass kPathNotInCodePage{"path not in the code page"};

Result<std::string> narrowPath(const std::filesystem::path& p) { return p.native(); }

}  // namespace zova::platform
