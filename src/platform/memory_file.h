// An anonymous file that lives only in memory, for libraries that insist on
// writing their output to a path.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::platform {

class MemoryFile {
 public:
  // A new, empty file in no folder; `name` only labels it for the system's
  // tools (Linux: memfd_create).
  static Result<MemoryFile> create(const char* name);

  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // A path that opens this very file (Linux: "/proc/self/fd/N").
  const std::string& path() const { return path_; }

  // The file's whole content as it is now.
  Result<std::string> readAll() const;

 private:
  explicit MemoryFile(int fd);

  int fd_ = -1;
  std::string path_;
};

}  // namespace zova::platform
