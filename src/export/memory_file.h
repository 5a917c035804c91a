// An anonymous file that lives only in memory, for libraries that insist on
// writing their output to a path.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::statement {

class MemoryFile {
 public:
  // A new, empty file with no name in any folder (Linux memfd).
  static Result<MemoryFile> create();

  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // A path that opens this very file ("/proc/self/fd/N").
  const std::string& path() const { return path_; }

  // The file's whole content as it is now.
  Result<std::string> readAll() const;

 private:
  explicit MemoryFile(int fd);

  int fd_ = -1;
  std::string path_;
};

}  // namespace zova::statement
