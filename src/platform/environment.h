// Reading the process environment.
#pragma once

#include <optional>
#include <string>

namespace zova::platform {

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

}  // namespace zova::platform
