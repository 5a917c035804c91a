// Two independent readers of a zip archive for the zip writer's tests:
// Python's zipfile (run as a host program) and libzip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zova::testing {

struct ReadEntry {
  std::string name;
  std::string sha256;  // of the entry's bytes, in hex
  bool utf8Flag = false;
  int method = 0;
  bool operator==(const ReadEntry&) const = default;
};

// The entries as Python's zipfile reads them, in the archive's order: of a
// copy in a HostScratchFolder, or of a file the host program sees as
// `hostPath` (one written into a HostScratchFolder).
Result<std::vector<ReadEntry>> readWithPython(const std::filesystem::path& zip);
Result<std::vector<ReadEntry>> readWithPython(const std::string& hostPath);
// The same by libzip (its flag and method are not compared: left false, 0).
Result<std::vector<ReadEntry>> readWithLibzip(const std::filesystem::path& zip);
// The entry count of the Zip64 end record that the locator before the end
// record points to, read by the APPNOTE layout; nullopt when there is none.
// (Both readers above also accept a central directory whose 16-bit count
// has wrapped, so they cannot tell whether the Zip64 records are there.)
std::optional<std::uint64_t> zip64EntryCount(const std::filesystem::path& zip);
// The hex SHA-256 of bytes.
std::string sha256Hex(const std::string& bytes);

}  // namespace zova::testing
