#include "platform/downloads_folder.h"
#include "platform/known_folder.h"

namespace zova::platform {

// KF_FLAG_CREATE makes the folder when it is missing.
Result<std::filesystem::path> downloadsFolder() { return knownFolder(FOLDERID_Downloads, KF_FLAG_CREATE, "Downloads"); }

}  // namespace zova::platform
