// Small files only this user can read: written whole, read within bounds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::platform {

// Writes `text` into a new file beside `file`, private from the moment it
// exists (mode 0600; Windows: the private access list of `makeFilePrivate`),
// then renames it over `file`, so a reader sees the old text or the new,
// never a part. A symbolic link in the way is replaced, never followed.
Status writePrivateFile(const std::filesystem::path& file, std::string_view text);

// The whole of `file` when it is a regular file of this user that no other
// user may read, at most `maxBytes` long. A symbolic link, another kind of
// file, another owner, a mode that lets group or others in, or a longer
// file fails. Windows: the checks of `makeFilePrivate`, whose access list
// the file then has.
Result<std::string> readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace zova::platform
