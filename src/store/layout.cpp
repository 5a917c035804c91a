/*
 * Encodes and decodes the fixed-offset parts of the store file through load and save at the named
 * offsets: page headers and meta records. encodeMeta and checkMeta both use metaChecksum, so a
 * record written by one passes the checksum test of the other. The file also checks page sizes,
 * sizes the file's mapping and builds the store's error for a damaged file.
 */
#include "store/layout.h"

#include <string>

#include "store/store.h"

namespace zova::store::detail {

void writeHeader(std::byte* p, const PageHeader& h) {
  save(p + kPageIdOffset, h.id);
  save(p + kPageFlagsOffset, h.flags);
  save(p + kPageCountOffset, h.count);
  save(p + kPageOverflowOffset, h.overflow);
}

// Each field is copied as stored. The checksum is taken as read; only checkMeta compares it with
// the record's bytes.
Meta decodeMeta(const std::byte* r) {
  Meta m;
  m.magic = load<std::uint32_t>(r + kMetaMagicOffset);
  m.version = load<std::uint32_t>(r + kMetaVersionOffset);
  m.pageSize = load<std::uint32_t>(r + kMetaPageSizeOffset);
  m.flags = load<std::uint32_t>(r + kMetaFlagsOffset);
  m.root = load<std::uint64_t>(r + kMetaRootOffset);
  m.sequence = load<std::uint64_t>(r + kMetaSequenceOffset);
  m.freelist = load<std::uint64_t>(r + kMetaFreelistOffset);
  m.highWater = load<std::uint64_t>(r + kMetaHighWaterOffset);
  m.txid = load<std::uint64_t>(r + kMetaTxidOffset);
  m.checksum = load<std::uint64_t>(r + kMetaChecksumOffset);
  return m;
}

// The checksum in m is ignored. It is computed from the bytes just written and saved last, because
// it covers every field before it.
void encodeMeta(Meta m, std::byte* r) {
  save(r + kMetaMagicOffset, m.magic);
  save(r + kMetaVersionOffset, m.version);
  save(r + kMetaPageSizeOffset, m.pageSize);
  save(r + kMetaFlagsOffset, m.flags);
  save(r + kMetaRootOffset, m.root);
  save(r + kMetaSequenceOffset, m.sequence);
  save(r + kMetaFreelistOffset, m.freelist);
  save(r + kMetaHighWaterOffset, m.highWater);
  save(r + kMetaTxidOffset, m.txid);
  save(r + kMetaChecksumOffset, metaChecksum(r));
}

std::uint64_t metaChecksum(const std::byte* r) {
  constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
  std::uint64_t h = kFnvOffsetBasis;
  for (std::size_t i = 0; i < kMetaChecksumOffset; ++i) {
    h ^= static_cast<std::uint8_t>(r[i]);
    h *= kFnvPrime;
  }
  return h;
}

// The magic and version are tested first, so a foreign or newer record reports its own error class
// rather than a checksum mismatch.
Status checkMeta(const Meta& m, const std::byte* record) {
  if (m.magic != kMagic) return fail(Error(kInvalid));
  if (m.version != kVersion) return fail(Error(kVersionMismatch));
  if (m.checksum != metaChecksum(record)) return fail(Error(kChecksum));
  return {};
}

bool validPageSize(std::uint64_t size) {
  return size >= kMinPageSize && size <= kMaxPageSize && std::has_single_bit(size);
}

// A need of 40000 gives 65536. A need of 1 GiB plus one byte rounds up to 2 GiB, then up to a
// multiple of pageSize.
std::uint64_t mappingSize(std::uint64_t need, std::uint32_t pageSize) {
  constexpr std::uint64_t kMin = 32 * 1024;
  constexpr std::uint64_t kGiB = 1ULL << 30;
  if (need <= kMin) return kMin;
  if (need <= kGiB) return std::bit_ceil(need);
  std::uint64_t size = (need + kGiB - 1) / kGiB * kGiB;
  return (size + pageSize - 1) / pageSize * pageSize;
}

Error corrupt(const char* detail) { return Error(std::string(kInvalid.name) + ": " + detail, &kInvalid); }

}  // namespace zova::store::detail
