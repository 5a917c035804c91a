/*
 * Writes a zip archive into a string. Each entry gets a local header with its name and its stored
 * or raw-deflated data. A central directory then repeats those fields together with each header's
 * offset, and an end record points at that directory. An entry's crc and declaredSize, when given,
 * replace the true values in both headers, so tests can build archives whose fields disagree with
 * their data.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace zova::testing {
namespace {

// Zip fields are little-endian, so the low byte goes first; put32 writes the low half before the
// high half.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string rawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream without the zlib header or trailer,
  // which is what zip method 8 stores.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound gives room for the whole output, so a single Z_FINISH call is expected to end the
  // stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The fields shared by a local header and a central-directory record.
void putCommon(std::string& out, const ZipEntry& e, std::uint32_t crc, std::size_t packed) {
  put16(out, 20);                 // version needed
  put16(out, 0);                  // flags
  put16(out, e.deflate ? 8 : 0);  // method
  put16(out, 0);                  // time
  put16(out, 0x21);               // date: 1980-01-01
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(packed));
  // This is the uncompressed size. A declaredSize replaces it, while the compressed size written
  // just before stays the true one.
  put32(out, e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size())));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  put16(out, 0);  // extra length
}

}  // namespace

std::string buildZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    std::string packed = e.deflate ? rawDeflate(e.data) : e.data;
    // The checksum covers the uncompressed data, not the packed bytes.
    std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    // The start of each local header is recorded so that its central record can point back to it.
    auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    putCommon(out, e, crc, packed.size());
    out += e.name;
    out += packed;

    put32(central, 0x02014b50);
    put16(central, 20);  // version made by
    putCommon(central, e, crc, packed.size());
    put16(central, 0);  // comment length
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += e.name;
  }
  // The central directory starts right after the last entry's data, and the end record gives its
  // size and this offset.
  auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  // The two disk numbers are zero, the entry count is written twice (this disk and in total), and
  // the final zero is an empty comment length.
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

}  // namespace zova::testing
