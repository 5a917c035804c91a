/*
 * Reads an environment variable with getenv, copying its value into a string.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace zova::platform {

std::optional<std::string> environmentValue(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace zova::platform
