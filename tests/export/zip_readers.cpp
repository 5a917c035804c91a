/*
 * Reads a zip back without the writer under test, in three ways: Python's zipfile run as a host
 * program, libzip, and a direct look at the Zip64 end records. Both readers return ReadEntry lists
 * of names and SHA-256 digests in the archive's order, so a test can compare them with what it
 * wrote. sha256Hex puts the expected bytes into the same digest form.
 */
#include "zip_readers.h"

#include <zip.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <span>
#include <sstream>

#include "platform/sha256.h"
#include "support/host_program.h"

namespace zova::testing {

// Each digest byte becomes two lowercase hex digits, high nibble first: the byte 0xAB gives "ab",
// so a SHA-256 digest gives 64 characters.
std::string sha256Hex(const std::string& bytes) {
  auto digest = platform::sha256(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (auto b : digest) {
    hex += kHex[std::to_integer<unsigned>(b) >> 4];
    hex += kHex[std::to_integer<unsigned>(b) & 15];
  }
  return hex;
}

namespace {

// Builds the value from the last byte down, so the bytes 0x01 0x02 with width 2 give 0x0201.
std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

}  // namespace

std::optional<std::uint64_t> zip64EntryCount(const std::filesystem::path& zip) {
  std::ifstream in(zip, std::ios::binary);
  // The whole file is read into memory, but only its last 42 bytes and the Zip64 end record are
  // looked at.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The end record (22 bytes, no comment), the locator (20 bytes) before it.
  constexpr std::size_t kEnd = 22, kLocator = 20;
  if (bytes.size() < kEnd + kLocator) return std::nullopt;
  std::size_t locator = bytes.size() - kEnd - kLocator;
  // Checks the locator's signature; the locator's 8-byte field at offset 8 then gives where the
  // Zip64 end record starts.
  if (littleEndian(bytes, locator, 4) != 0x07064b50) return std::nullopt;
  std::size_t record = littleEndian(bytes, locator + 8, 8);
  if (littleEndian(bytes, record, 4) != 0x06064b50) return std::nullopt;
  return littleEndian(bytes, record + 32, 8);  // entries in the central directory
}

Result<std::vector<ReadEntry>> readWithPython(const std::filesystem::path& zip) {
  // The host program sees only host paths, so the archive is first copied into a HostScratchFolder
  // and read there.
  HostScratchFolder dir;
  std::filesystem::copy_file(zip, dir.local("archive.zip"));
  return readWithPython(dir.host("archive.zip"));
}

Result<std::vector<ReadEntry>> readWithPython(const std::string& hostPath) {
  // The script prints one tab-separated line per entry: the name, the hex SHA-256, the UTF-8 flag
  // as "1" or not, and the method.
  auto printed = hostProgramOutput({"/usr/bin/python3", ZOVA_EXPORT_TEST_DIR "/read_zip.py", hostPath});
  if (!printed) return fail(printed.error());
  std::vector<ReadEntry> entries;
  std::istringstream lines(*printed);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ReadEntry e;
    std::string flag, method;
    std::getline(fields, e.name, '\t');
    std::getline(fields, e.sha256, '\t');
    std::getline(fields, flag, '\t');
    std::getline(fields, method);
    e.utf8Flag = flag == "1";
    e.method = std::stoi(method);
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<ReadEntry>> readWithLibzip(const std::filesystem::path& zip) {
  int err = 0;
  // ZIP_CHECKCONS has libzip check the archive's consistency on opening, so a malformed directory
  // fails here.
  zip_t* archive = zip_open(zip.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (archive == nullptr) return fail("libzip cannot open the archive: error " + std::to_string(err));
  std::vector<ReadEntry> entries;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_file_t* file = zip_stat_index(archive, i, 0, &st) == 0 ? zip_fopen_index(archive, i, 0) : nullptr;
    if (file == nullptr) {
      zip_discard(archive);
      return fail("libzip cannot open entry " + std::to_string(i));
    }
    std::string bytes(st.size, '\0');
    // An empty entry skips the read; its count of 0 equals the size, so it passes the check below.
    zip_int64_t n = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    if (n != static_cast<zip_int64_t>(bytes.size())) {
      zip_discard(archive);
      return fail("libzip cannot read entry " + std::to_string(i));
    }
    // ZIP_FL_ENC_RAW gives the stored name bytes unconverted, so the names compare byte for byte
    // with what was written.
    entries.push_back({zip_get_name(archive, i, ZIP_FL_ENC_RAW), sha256Hex(bytes), false, 0});
  }
  zip_discard(archive);
  return entries;
}

}  // namespace zova::testing
