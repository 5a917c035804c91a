// A temporary folder that is removed afterwards, executable scripts and
// plain files in it, and environment variables restored when a test ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zova::testing {

// A fresh folder under the system's temporary folder.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // A file's path in the folder as text; by default the store file's usual name.
  std::string file(const std::string& name = "hoa-don.db") const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes a shell script with mode 0755.
void writeScript(const std::filesystem::path& file, const std::string& body);
// The whole content of a file, or nullopt when it does not exist.
std::optional<std::string> readFile(const std::filesystem::path& file);
// The permission bits of a file or folder (0 when it does not exist).
unsigned fileMode(const std::filesystem::path& p);
// Waits up to `seconds` for a file to exist and be non-empty.
std::optional<std::string> waitForFile(const std::filesystem::path& file, double seconds = 5);

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class EnvOverride {
 public:
  EnvOverride(std::string name, const std::optional<std::string>& value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace zova::testing
