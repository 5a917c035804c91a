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
  // the user's temporary folder, removed when the MemoryFile ends; its name
  // carries this process's id and creation time, for removeLeftovers.
  static Result<MemoryFile> create(const char* name);

  // Removes what processes that no longer run left in the temporary folder
  // (a crash, or a file an antivirus held past its end): the files of every
  // name starting "zova-". Linux: nothing (a memfd leaves nothing behind).
  static void removeLeftovers();

  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // A path that opens this very file (Linux: "/proc/self/fd/N"; Windows:
  // the temporary file's path as the C library's fopen takes it, see
  // narrowPath: create fails with kPathNotInCodePage when there is none).
  const std::string& path() const { return path_; }

  // The file's whole content as it is now.
  Result<std::string> readAll() const;

 private:
#if defined(_WIN32)
  MemoryFile(void* handle, std::wstring file, std::string path);

  void* handle_ = nullptr;  // HANDLE
  std::wstring file_;       // the path as the system's W functions take it
#else
  explicit MemoryFile(int fd);

  int fd_ = -1;
#endif
  std::string path_;
};

}  // namespace zova::platform
