// A zip archive saved as a new file in a folder: written under a temporary
// name, and given its own name only once it is complete and on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"
#include "export/zip_writer.h"

namespace zova::statement {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// The next entry to save, nullopt after the last, or an error that ends the
// saving.
using NextZipEntry = std::function<Result<std::optional<ZipEntry>>()>;

// Saves every entry `next` gives into `folder` as `stem.zip`, or
// `stem (2).zip`, `stem (3).zip`, ... when the name is taken; no existing
// file is replaced. Returns the file's path. On any error (the entries',
// the disk's) or a stop (kZipStopped), nothing is left in the folder.
Result<std::filesystem::path> saveZip(const std::filesystem::path& folder, std::string_view stem,
                                      const NextZipEntry& next, std::stop_token stop, ZipOptions options = {});

}  // namespace zova::statement
