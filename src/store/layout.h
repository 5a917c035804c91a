// The on-disk layout: page header, meta record, element sizes and limits.
// All integers are little-endian; access goes through memcpy because pages
// inside values (inline buckets) are not aligned.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/error.h"

namespace zova::store::detail {

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");

using Pgid = std::uint64_t;
using Txid = std::uint64_t;

inline constexpr std::uint16_t kBranchPage = 0x01;
inline constexpr std::uint16_t kLeafPage = 0x02;
inline constexpr std::uint16_t kMetaPage = 0x04;
inline constexpr std::uint16_t kFreelistPage = 0x10;
inline constexpr std::uint32_t kBucketEntry = 0x01;  // leaf element flag: a nested bucket

inline constexpr std::size_t kPageHeaderSize = 16;
inline constexpr std::size_t kElementSize = 16;
inline constexpr std::size_t kMetaSize = 64;
inline constexpr std::size_t kBucketHeaderSize = 16;  // root page id + sequence

inline constexpr std::uint32_t kMagic = 0xED0CDAED;
inline constexpr std::uint32_t kVersion = 2;
inline constexpr Pgid kNoFreelist = ~Pgid{0};
inline constexpr std::size_t kMaxKeySize = 32768;
inline constexpr std::size_t kMaxValueSize = 2147483646;
inline constexpr std::size_t kMaxElements = 65534;
inline constexpr std::uint16_t kFreelistCountOverflow = 0xFFFF;
inline constexpr std::uint32_t kMinPageSize = 1024;
inline constexpr std::uint32_t kMaxPageSize = 65536;
inline constexpr int kMaxTreeDepth = 64;

template <class T>
T load(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void save(std::byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Unsigned byte order, a key that is a prefix of another first. Compares
// eight bytes at a time: keys are short and often share long prefixes.
inline bool keyLess(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return std::byteswap(x) < std::byteswap(y);
  }
  for (; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

struct PageHeader {
  Pgid id = 0;
  std::uint16_t flags = 0;
  std::uint16_t count = 0;
  std::uint32_t overflow = 0;
};
inline PageHeader readHeader(const std::byte* p) {
  return {load<std::uint64_t>(p), load<std::uint16_t>(p + 8), load<std::uint16_t>(p + 10),
          load<std::uint32_t>(p + 12)};
}
void writeHeader(std::byte* p, const PageHeader& h);

struct Meta {
  std::uint32_t magic = kMagic;
  std::uint32_t version = kVersion;
  std::uint32_t pageSize = 0;
  std::uint32_t flags = 0;
  Pgid root = 0;
  std::uint64_t sequence = 0;
  Pgid freelist = kNoFreelist;
  Pgid highWater = 0;
  Txid txid = 0;
  std::uint64_t checksum = 0;
};
Meta decodeMeta(const std::byte* record);          // the 64-byte record
void encodeMeta(Meta meta, std::byte* record);     // computes the checksum
std::uint64_t metaChecksum(const std::byte* record);  // FNV-1a over bytes 0..55
// Magic, version and checksum, with the matching error class.
Status checkMeta(const Meta& meta, const std::byte* record);

bool validPageSize(std::uint64_t size);
// The file length that holds `need` bytes: 32 KiB at least, powers of two up
// to 1 GiB, then whole GiB rounded up to a page.
std::uint64_t mappingSize(std::uint64_t need, std::uint32_t pageSize);

// The store's own failure for a damaged file, with a detail for diagnosis.
Error corrupt(const char* detail);

}  // namespace zova::store::detail
