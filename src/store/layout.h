// The store file's layout, written down once: the tables below say what
// lies where, and the code reads and writes every field through the named
// constants they list, never through a bare number.
//
// All integers are little-endian. The file is an array of pages of P bytes,
// page n at byte n * P; P is a power of two from kMinPageSize to
// kMaxPageSize, read from the meta of an existing file and the system's page
// size for a new one. Fields are reached through memcpy (load, save) because
// a page inside a value (an inline bucket) is not aligned.
//
// Page header, kPageHeaderSize (16) bytes at the start of every page:
//
//   offset size field                                         constant
//   0      8    page id: the page's own number                kPageIdOffset
//   8      2    flags: kBranchPage 0x01, kLeafPage 0x02,      kPageFlagsOffset
//               kMetaPage 0x04, kFreelistPage 0x10
//   10     2    count: elements (branch, leaf), free ids      kPageCountOffset
//               (freelist, see below), 0 (meta)
//   12     4    overflow: the further pages it runs on into   kPageOverflowOffset
//
// Overflow pages: a page with overflow k is one block of (k + 1) * P bytes,
// pages id to id + k. Only the first page carries a header; the header, the
// elements, the keys and the values all lie inside the block.
//
// Meta page: pages 0 and 1 (kMetaPageCount). The header (the page's id,
// kMetaPage, count 0, overflow 0), then the meta record at kMetaRecordOffset
// (16); the rest of the page is zero. The meta of transaction t is written
// to page t % 2; the valid meta with the higher transaction id is in effect,
// else the other one. Every other page id is kFirstDataPage (2) or more.
//
//   offset size field                                         constant
//   0      4    magic kMagic, 0xED0CDAED                      kMetaMagicOffset
//   4      4    version kVersion, 2                           kMetaVersionOffset
//   8      4    page size P                                   kMetaPageSizeOffset
//   12     4    flags, 0                                      kMetaFlagsOffset
//   16     8    root bucket: its root page id                 kMetaRootOffset
//   24     8    root bucket: its sequence, 0                  kMetaSequenceOffset
//   32     8    freelist page id, or kNoFreelist (all bits)   kMetaFreelistOffset
//   40     8    high-water mark: the first page id never used kMetaHighWaterOffset
//   48     8    id of the transaction that wrote it           kMetaTxidOffset
//   56     8    checksum: FNV-1a 64 over bytes 0 to 55        kMetaChecksumOffset
//               (basis 0xcbf29ce484222325, prime 0x100000001b3)
//   64          end of the record                             kMetaSize
//
// Branch page (kBranchPage): count elements of kElementSize (16) bytes right
// after the header, element i at elementOffset(i), then the keys. A key is
// the first key of its child's subtree; keys ascend.
//
//   offset size field                                         constant
//   0      4    pos: from the element's start to its key      kBranchPosOffset
//   4      4    key size                                      kBranchKeySizeOffset
//   8      8    the child's page id                           kBranchChildOffset
//
// Leaf page (kLeafPage): count elements of kElementSize (16) bytes right
// after the header, then for each element in order its key immediately
// followed by its value. Keys ascend in unsigned byte order.
//
//   offset size field                                         constant
//   0      4    flags: kBucketEntry 0x01 for a nested         kLeafFlagsOffset
//               bucket, 0 for a plain value
//   4      4    pos: from the element's start to its key      kLeafPosOffset
//   8      4    key size                                      kLeafKeySizeOffset
//   12     4    value size                                    kLeafValueSizeOffset
//
// Keys are 1 to kMaxKeySize bytes, plain values 0 to kMaxValueSize bytes; a
// page holds kMaxElements elements at the most.
//
// Bucket header, kBucketHeaderSize (16) bytes: the start of the value of a
// kBucketEntry element (the meta's root and sequence fields hold the same
// two numbers for the root bucket).
//
//   offset size field                                         constant
//   0      8    root page id; 0 for an inline bucket          kBucketRootOffset
//   8      8    sequence, 0                                   kBucketSequenceOffset
//
//   Paged bucket: the value is the header alone, with the root page id.
//   Inline bucket: root 0, and the value goes on at kBucketHeaderSize with a
//   whole leaf page image: a header (id 0, kLeafPage, count, overflow 0),
//   the elements, the keys and the values as in a leaf page. A new bucket is
//   inline and empty: kBucketHeaderSize + kPageHeaderSize (32) bytes. A
//   nested bucket is written inline while it is one leaf without nested
//   buckets whose image takes P / 4 bytes at the most (spill.cpp); the root
//   bucket is never inline.
//
// Freelist page (kFreelistPage): the free page ids, kFreelistIdSize (8)
// bytes each, ascending (a reader takes them in any order); the page may run
// on into overflow pages. The count field decides where the ids start:
//
//   count below 0xFFFF (kFreelistCountOverflow): count is the number of ids
//   offset size      field                                    constant
//   16     8 * count the ids                                  kFreelistIdsOffset
//
//   count 0xFFFF: 65535 ids or more, their number in the first u64
//   offset size      field                                    constant
//   16     8         n, the number of ids                     kFreelistLongCountOffset
//   24     8 * n     the ids                                  kFreelistLongIdsOffset
//
// A new file is four pages (kInitialPageCount) written at once and flushed:
// pages 0 and 1 metas of transactions 0 and 1 with root kInitialRootPage
// (3), freelist kInitialFreelistPage (2) and high-water mark 4; page 2 an
// empty freelist, page 3 an empty leaf (the root bucket).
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

// Page header.
inline constexpr std::size_t kPageIdOffset = 0;
inline constexpr std::size_t kPageFlagsOffset = 8;
inline constexpr std::size_t kPageCountOffset = 10;
inline constexpr std::size_t kPageOverflowOffset = 12;
inline constexpr std::size_t kPageHeaderSize = 16;

inline constexpr std::uint16_t kBranchPage = 0x01;
inline constexpr std::uint16_t kLeafPage = 0x02;
inline constexpr std::uint16_t kMetaPage = 0x04;
inline constexpr std::uint16_t kFreelistPage = 0x10;

// Meta page and record; record offsets count from kMetaRecordOffset.
inline constexpr Pgid kMetaPageCount = 2;
inline constexpr Pgid kFirstDataPage = kMetaPageCount;
inline constexpr std::size_t kMetaRecordOffset = kPageHeaderSize;
inline constexpr std::size_t kMetaMagicOffset = 0;
inline constexpr std::size_t kMetaVersionOffset = 4;
inline constexpr std::size_t kMetaPageSizeOffset = 8;
inline constexpr std::size_t kMetaFlagsOffset = 12;
inline constexpr std::size_t kMetaRootOffset = 16;
inline constexpr std::size_t kMetaSequenceOffset = 24;
inline constexpr std::size_t kMetaFreelistOffset = 32;
inline constexpr std::size_t kMetaHighWaterOffset = 40;
inline constexpr std::size_t kMetaTxidOffset = 48;
inline constexpr std::size_t kMetaChecksumOffset = 56;
inline constexpr std::size_t kMetaSize = 64;

// Branch and leaf elements.
inline constexpr std::size_t kElementSize = 16;
inline constexpr std::size_t kBranchPosOffset = 0;
inline constexpr std::size_t kBranchKeySizeOffset = 4;
inline constexpr std::size_t kBranchChildOffset = 8;
inline constexpr std::size_t kLeafFlagsOffset = 0;
inline constexpr std::size_t kLeafPosOffset = 4;
inline constexpr std::size_t kLeafKeySizeOffset = 8;
inline constexpr std::size_t kLeafValueSizeOffset = 12;
inline constexpr std::uint32_t kBucketEntry = 0x01;  // leaf element flag: a nested bucket

// Where element i of a branch or leaf page begins.
constexpr std::size_t elementOffset(std::size_t i) { return kPageHeaderSize + i * kElementSize; }

// Bucket header; an inline bucket's leaf image follows it.
inline constexpr std::size_t kBucketRootOffset = 0;
inline constexpr std::size_t kBucketSequenceOffset = 8;
inline constexpr std::size_t kBucketHeaderSize = 16;

// Freelist page.
inline constexpr std::uint16_t kFreelistCountOverflow = 0xFFFF;
inline constexpr std::size_t kFreelistIdSize = sizeof(Pgid);
inline constexpr std::size_t kFreelistIdsOffset = kPageHeaderSize;
inline constexpr std::size_t kFreelistLongCountOffset = kPageHeaderSize;
inline constexpr std::size_t kFreelistLongIdsOffset = kPageHeaderSize + 8;

// A new file.
inline constexpr Pgid kInitialFreelistPage = 2;
inline constexpr Pgid kInitialRootPage = 3;
inline constexpr Pgid kInitialPageCount = 4;

// Values and limits.
inline constexpr std::uint32_t kMagic = 0xED0CDAED;
inline constexpr std::uint32_t kVersion = 2;
inline constexpr Pgid kNoFreelist = ~Pgid{0};
inline constexpr std::size_t kMaxKeySize = 32768;
inline constexpr std::size_t kMaxValueSize = 2147483646;
inline constexpr std::size_t kMaxElements = 65534;
inline constexpr std::uint32_t kMinPageSize = 1024;
inline constexpr std::uint32_t kMaxPageSize = 65536;
inline constexpr int kMaxTreeDepth = 64;

// The tables leave no gap: each record ends where its last field does.
static_assert(kPageOverflowOffset + sizeof(std::uint32_t) == kPageHeaderSize);
static_assert(kMetaChecksumOffset + sizeof(std::uint64_t) == kMetaSize);
static_assert(kBranchChildOffset + sizeof(Pgid) == kElementSize);
static_assert(kLeafValueSizeOffset + sizeof(std::uint32_t) == kElementSize);
static_assert(kBucketSequenceOffset + sizeof(std::uint64_t) == kBucketHeaderSize);
static_assert(kFreelistLongIdsOffset == kFreelistLongCountOffset + sizeof(std::uint64_t));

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
  return {load<std::uint64_t>(p + kPageIdOffset), load<std::uint16_t>(p + kPageFlagsOffset),
          load<std::uint16_t>(p + kPageCountOffset), load<std::uint32_t>(p + kPageOverflowOffset)};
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
Meta decodeMeta(const std::byte* record);             // the kMetaSize-byte record
void encodeMeta(Meta meta, std::byte* record);        // computes the checksum
std::uint64_t metaChecksum(const std::byte* record);  // FNV-1a over the bytes before the checksum
// Magic, version and checksum, with the matching error class.
Status checkMeta(const Meta& meta, const std::byte* record);

bool validPageSize(std::uint64_t size);
// The file length that holds `need` bytes: 32 KiB at least, powers of two up
// to 1 GiB, then whole GiB rounded up to a page.
std::uint64_t mappingSize(std::uint64_t need, std::uint32_t pageSize);

// The store's own failure for a damaged file, with a detail for diagnosis.
Error corrupt(const char* detail);

}  // namespace zova::store::detail
