// A new file written under a temporary name in its folder, which appears
// under its final name only once it is complete and on disk.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::platform {

class PendingFile {
 public:
  // Creates an empty file with a fresh hidden temporary name in `folder`.
  static Result<PendingFile> create(const std::filesystem::path& folder);

  PendingFile(PendingFile&&) noexcept;
  PendingFile& operator=(PendingFile&&) noexcept;
  // Removes the temporary file unless it was kept.
  ~PendingFile();

  // Appends all of `bytes`; a short or failed write (a full disk) is an error.
  Status write(std::string_view bytes);

  // Flushes the file to disk and gives it the first free name among
  // `stem` + `extension`, `stem (2)` + `extension`, `stem (3)` + ...
  // No existing file is ever replaced. Returns the final path.
  Result<std::filesystem::path> keep(std::string_view stem, std::string_view extension);

  const std::filesystem::path& temporaryPath() const;

  struct Handle;

 private:
  explicit PendingFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The name with the given number: `stem.ext` for 1, `stem (n).ext` after.
std::string numberedName(std::string_view stem, std::string_view extension, int number);

// How many numbered names `keep` tries before it gives up.
inline constexpr int kMaxNumberedNames = 10000;

}  // namespace zova::platform
