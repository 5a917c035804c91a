// The system's side of PendingFile (pending_file_posix.cpp on Linux,
// pending_file_windows.cpp on Windows). A file is a descriptor or a HANDLE
// held as an integer; -1 means closed on both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace zova::platform::pending {

using NativeFile = std::intptr_t;
inline constexpr NativeFile kClosed = -1;

// Creates `file`, failing when it exists.
Result<NativeFile> createNew(const std::filesystem::path& file);
Status writeAll(NativeFile file, const std::filesystem::path& path, std::string_view bytes);
// Starts writing a range of the file to disk without waiting for it, so the
// final flush has less left to do (Linux: sync_file_range; Windows: nothing).
void startWriteBack(NativeFile file, std::uint64_t offset, std::uint64_t length);
// Flushes the file to disk and closes it (it is then kClosed).
Status flushAndClose(NativeFile& file, const std::filesystem::path& path);
void closeQuietly(NativeFile& file);
void removeQuietly(const std::filesystem::path& path);
// Renames `from` to `to` unless `to` exists: true when renamed, false when
// the name is taken. A rename is made durable in its folder.
Result<bool> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zova::platform::pending
