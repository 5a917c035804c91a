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

// The class of the error when a folder or file to be made private belongs
// to another user.
extern const ErrorClass kOwnedByAnotherUser;

// Gives the existing folder `dir` mode 0700. A symbolic link is never
// followed: a link, anything but a folder, or a folder owned by another user
// (kOwnedByAnotherUser) is refused and left as it is.
Status makeFolderPrivate(const std::filesystem::path& dir);

// Gives the file `file` mode 0600 when it exists, under the same rules (a
// link, anything but a regular file, or another user's file is refused).
Status makeFilePrivate(const std::filesystem::path& file);

}  // namespace zova::platform
