// The archive's "updated" stamp: RFC 3339 in UTC with whole seconds and "Z".
#pragma once

#include <chrono>
#include <string>

namespace zova::archive {

// e.g. "2025-03-05T08:09:10Z"; fractions of a second are dropped.
std::string utcStamp(std::chrono::system_clock::time_point t);

}  // namespace zova::archive
