// Whether a process that left something behind still runs (Windows).
#pragma once

#include <cstdint>

namespace zova::platform {

// This process's creation time (100 ns units since 1601), which with its id
// names it uniquely: an id is reused only after its process has ended.
std::uint64_t ownCreationTime();

// Whether process `id`, created at `created`, still runs. A process that
// cannot be asked (another user's) counts as running; an id now held by a
// process created at another time does not.
bool processRuns(std::uint32_t id, std::uint64_t created);

}  // namespace zova::platform
