// The per-user configuration folder and private folders inside it.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace zova::platform {

// The folder where per-user configuration belongs. On Linux:
// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config.
Result<std::filesystem::path> userConfigFolder();

// Creates `dir` with every missing parent, each new folder with mode 0700.
// A folder that already exists is left as it is.
Status makePrivateFolders(const std::filesystem::path& dir);

}  // namespace zova::platform
