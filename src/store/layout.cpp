#include "store/layout.h"

#include <string>

#include "store/store.h"

namespace zova::store::detail {

void writeHeader(std::byte* p, const PageHeader& h) {
  save(p, h.id);
  save(p + 8, h.flags);
  save(p + 10, h.count);
  save(p + 12, h.overflow);
}

Meta decodeMeta(const std::byte* r) {
  Meta m;
  m.magic = load<std::uint32_t>(r);
  m.version = load<std::uint32_t>(r + 4);
  m.pageSize = load<std::uint32_t>(r + 8);
  m.flags = load<std::uint32_t>(r + 12);
  m.root = load<std::uint64_t>(r + 16);
  m.sequence = load<std::uint64_t>(r + 24);
  m.freelist = load<std::uint64_t>(r + 32);
  m.highWater = load<std::uint64_t>(r + 40);
  m.txid = load<std::uint64_t>(r + 48);
  m.checksum = load<std::uint64_t>(r + 56);
  return m;
}

void encodeMeta(Meta m, std::byte* r) {
  save(r, m.magic);
  save(r + 4, m.version);
  save(r + 8, m.pageSize);
  save(r + 12, m.flags);
  save(r + 16, m.root);
  save(r + 24, m.sequence);
  save(r + 32, m.freelist);
  save(r + 40, m.highWater);
  save(r + 48, m.txid);
  save(r + 56, metaChecksum(r));
}

std::uint64_t metaChecksum(const std::byte* r) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < 56; ++i) {
    h ^= static_cast<std::uint8_t>(r[i]);
    h *= 0x100000001b3ULL;
  }
  return h;
}

Status checkMeta(const Meta& m, const std::byte* record) {
  if (m.magic != kMagic) return fail(Error(kInvalid));
  if (m.version != kVersion) return fail(Error(kVersionMismatch));
  if (m.checksum != metaChecksum(record)) return fail(Error(kChecksum));
  return {};
}

bool validPageSize(std::uint64_t size) {
  return size >= kMinPageSize && size <= kMaxPageSize && std::has_single_bit(size);
}

std::uint64_t mappingSize(std::uint64_t need, std::uint32_t pageSize) {
  constexpr std::uint64_t kMin = 32 * 1024;
  constexpr std::uint64_t kGiB = 1ULL << 30;
  if (need <= kMin) return kMin;
  if (need <= kGiB) return std::bit_ceil(need);
  std::uint64_t size = (need + kGiB - 1) / kGiB * kGiB;
  return (size + pageSize - 1) / pageSize * pageSize;
}

Error corrupt(const char* detail) {
  return Error(std::string(kInvalid.name) + ": " + detail, &kInvalid);
}

}  // namespace zova::store::detail
