// Builds small zip archives in memory for tests, with control over the
// fields a damaged or lying archive would get wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zova::testing {

struct ZipEntry {
  ZipEntry(std::string name, std::string data, bool deflate = false, std::optional<std::uint32_t> crc = {},
           std::optional<std::uint32_t> declaredSize = {})
      : name(std::move(name)), data(std::move(data)), deflate(deflate), crc(crc), declaredSize(declaredSize) {}

  std::string name;
  std::string data;
  bool deflate;
  std::optional<std::uint32_t> crc;           // written instead of the true checksum
  std::optional<std::uint32_t> declaredSize;  // written instead of the true size
};

std::string buildZip(const std::vector<ZipEntry>& entries);

}  // namespace zova::testing
