// An anonymous file that lives only in memory (on Windows: a temporary file
// of this user's, kept in memory as far as the system can), for libraries
// that insist on writing their output to a path.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::platform {

class MemoryFile {
 public:
  // A new, empty file in no folder; `name` only labels it for the system's
  // tools (Linux: memfd_create). Windows: a new file named after `name` in
  // the user's temporary folder, removed when the MemoryFile ends.
  static Result<MemoryFile> create(const char* name);

  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // A path that opens this very file (Linux: "/proc/self/fd/N"; Windows:
  // the temporary file's path, in UTF-8).
  const std::string& path() const { return path_; }

  // The file's whole content as it is now.
  Result<std::string> readAll() const;

 private:
#if defined(_WIN32)
  MemoryFile(void* handle, std::string path);

  void* handle_ = nullptr;  // HANDLE
#else
  explicit MemoryFile(int fd);

  int fd_ = -1;
#endif
  std::string path_;
};

}  // namespace zova::platform
