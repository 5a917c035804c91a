// The byte layout of the zip container's records (PKWARE APPNOTE): local
// headers with sizes known in advance, central directory records, and the
// end records, with Zip64 forms where a count or offset does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zova::statement {

// What the central directory keeps of one written entry.
struct EntryRecord {
  std::string name;  // UTF-8
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // of its local header
};

// MS-DOS time and date fields, as zip stores a modification time.
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

// Entry sizes must fit the local header's 32-bit fields.
inline constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFEu;

void appendLocalHeader(std::string& out, const EntryRecord& entry, DosTime when);
void appendCentralRecord(std::string& out, const EntryRecord& entry, DosTime when);
// The end records after a central directory of `count` records at
// `offset`, `size` bytes long: the Zip64 end record and its locator first
// when a value needs them.
void appendEndRecords(std::string& out, std::uint64_t count, std::uint64_t offset, std::uint64_t size);

}  // namespace zova::statement
