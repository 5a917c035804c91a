// Finding and starting other programs, always without a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zova::platform {

// The first executable file called `name` in a folder of the program search
// path (PATH). Empty and relative entries are skipped, so nothing is ever
// started from the current folder.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

// Starts `program` with `args` and does not wait for it. The program is
// detached from this process (nothing to reap, no zombie left behind).
// Fails when the program could not be executed.
Status startDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Starts `program` detached, as startDetached does, and watches it for up to
// `watch`: gives its exit status (128 + the signal number when killed) when
// it ended within that time, nullopt when it still runs. Returns when the
// program ends or the time is up, whichever comes first.
Result<std::optional<int>> startWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds watch);

// Runs `program` with `args` and waits for it; gives its exit status.
Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace zova::platform
