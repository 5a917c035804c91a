// The user's Downloads folder, where saved files are put.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::platform {

// The Downloads folder, created when it is missing. Linux: $XDG_DOWNLOAD_DIR
// when set and absolute, else the XDG_DOWNLOAD_DIR line of user-dirs.dirs in
// the user's configuration folder, else $HOME/Downloads. Windows: the
// Downloads known folder.
Result<std::filesystem::path> downloadsFolder();

// The folder an XDG_DOWNLOAD_DIR line of a user-dirs.dirs text names, with
// a leading $HOME replaced by `home`; nullopt when no line names an
// absolute folder. The last such line counts, as when the shell reads it.
std::optional<std::string> downloadDirFromUserDirs(std::string_view text, std::string_view home);

// How much of user-dirs.dirs is read.
inline constexpr std::size_t kUserDirsLimit = 64 * 1024;

}  // namespace zova::platform
