/*
 * Serialises zip records into a string, little-endian. putCommon writes the fields that local and
 * central headers share, appendLocalHeader and appendCentralRecord build the two records of one
 * entry, and appendEndRecords closes the archive. Only the central record and the end records
 * switch to Zip64 forms. Local headers always use 32-bit size fields, so callers keep entry sizes
 * within kMaxEntrySize.
 */
#include "export/zip_records.h"

namespace zova::statement {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersionPlain = 20;  // deflate
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kUtf8Names = 1 << 11;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// The low byte goes first: 0x0102 appends 0x02, then 0x01.
void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & kMax32);
  put32(out, v >> 32);
}

// The fields local and central records share, from "version needed" to
// the name's length.
void putCommon(std::string& out, const EntryRecord& e, DosTime when, std::uint16_t version) {
  put16(out, version);
  // Only general-purpose flag bit 11 is set, marking names as UTF-8. The CRC and sizes are written
  // in the header itself, so no data-descriptor flag is set.
  put16(out, kUtf8Names);
  put16(out, e.method);
  put16(out, when.time);
  put16(out, when.date);
  put32(out, e.crc);
  put32(out, e.compressedSize);
  put32(out, e.size);
  put16(out, e.name.size());
}

}  // namespace

void appendLocalHeader(std::string& out, const EntryRecord& e, DosTime when) {
  put32(out, kLocalSignature);
  putCommon(out, e, when, kVersionPlain);
  put16(out, 0);  // no extra field
  out += e.name;
}

void appendCentralRecord(std::string& out, const EntryRecord& e, DosTime when) {
  // An offset of exactly 0xFFFFFFFF also counts as far, because that value in the 32-bit field is
  // the marker telling readers to look in the Zip64 extra field.
  bool farOffset = e.offset >= kMax32;
  std::uint16_t version = farOffset ? kVersionZip64 : kVersionPlain;
  put32(out, kCentralSignature);
  put16(out, version);  // made by: MS-DOS attributes, this version
  putCommon(out, e, when, version);
  // The 12-byte extra field is a 2-byte tag, a 2-byte length of 8 and the 8-byte offset.
  put16(out, farOffset ? 12 : 0);  // extra field
  put16(out, 0);                   // comment
  put16(out, 0);                   // disk
  put16(out, 0);                   // internal attributes
  put32(out, 0);                   // external attributes
  put32(out, farOffset ? kMax32 : e.offset);
  out += e.name;
  if (farOffset) {
    put16(out, kZip64ExtraTag);
    put16(out, 8);
    put64(out, e.offset);
  }
}

void appendEndRecords(std::string& out, std::uint64_t count, std::uint64_t offset, std::uint64_t size) {
  // A value at or above its field's maximum switches to Zip64, since the all-ones value is the
  // marker. For example, exactly 65535 entries already take the Zip64 form.
  bool zip64 = count >= kMax16 || offset >= kMax32 || size >= kMax32;
  if (zip64) {
    // The Zip64 end record starts right after the central directory, and the locator written below
    // points to it.
    std::uint64_t zip64End = offset + size;
    put32(out, kZip64EndSignature);
    // 44 = 2 + 2 (versions) + 4 + 4 (disk numbers) + 8 + 8 (counts) + 8 (size) + 8 (offset).
    put64(out, 44);  // the record's size after this field
    put16(out, kVersionZip64);
    put16(out, kVersionZip64);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, zip64End);
    put32(out, 1);  // disks
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  // In the Zip64 form the classic fields hold all-ones markers, so readers take the real values
  // from the Zip64 end record.
  put16(out, zip64 ? kMax16 : count);
  put16(out, zip64 ? kMax16 : count);
  put32(out, zip64 ? kMax32 : size);
  put32(out, zip64 ? kMax32 : offset);
  put16(out, 0);  // comment
}

}  // namespace zova::statement
