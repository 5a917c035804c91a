// A small log of short lines in a file that never grows past a few
// kilobytes: what a user's machine should tell us, kept on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace zova::platform {

class BoundedLog {
 public:
  // Lines go to `file`; once it holds `cap` bytes, it becomes `file` + ".1"
  // (the one before that is dropped) and a new file starts.
  BoundedLog(std::filesystem::path file, std::size_t cap);

  // Appends the UTC time and `line`, cut to 300 bytes, control characters
  // as "?". A failure to write is ignored: the log only informs. Any thread.
  void append(std::string_view line);

 private:
  std::mutex mu_;
  std::filesystem::path file_;
  std::size_t cap_;
};

}  // namespace zova::platform
