/*
 * Returns the trimmed version text and the build's server origin and CA bundle as strings.
 */
#include "core/version.h"

#include "core/build_settings.h"
#include "core/text.h"

namespace zova {

std::string versionText() { return std::string(trimSpace(build::kVersionFile)); }
std::string buildOrigin() { return build::kOrigin; }
std::string buildCAFile() { return build::kCAFile; }

}  // namespace zova
