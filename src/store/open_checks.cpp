#include "store/open_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "store/file_block.h"


namespace zova::store::detail {
namespace {

constexpr std::size_t kMetaArea = kMetaRecordOffset + kMetaSize;
// Where a page size is looked for when the first meta does not tell it.
constexpr std::uint64_t kLastProbe = 16 * 1024 * 1024;

// A new file: an empty freelist (page 2) and an empty root leaf (page 3),
// flushed, then the two metas (transactions 0 and 1) that point at them,
// flushed. A power cut before the second flush leaves both meta pages zero,
// which the next open takes for a file never written.
Status initialise(File& file, std::uint32_t size) {
  std::vector<std::byte> pages(kInitialPageCount * size);
  for (Txid txid = 0; txid < kMetaPageCount; ++txid) {
    std::byte* p = pages.data() + txid * size;
    writeHeader(p, {txid, kMetaPage, 0, 0});
    Meta meta;
    meta.pageSize = size;
    meta.root = kInitialRootPage;
    meta.freelist = kInitialFreelistPage;
    meta.highWater = kInitialPageCount;
    meta.txid = txid;
    encodeMeta(meta, p + kMetaRecordOffset);
  }
  writeHeader(pages.data() + kInitialFreelistPage * size, {kInitialFreelistPage, kFreelistPage, 0, 0});
  writeHeader(pages.data() + kInitialRootPage * size, {kInitialRootPage, kLeafPage, 0, 0});
  const std::span<const std::byte> all(pages);
  const std::uint64_t metaBytes = kMetaPageCount * size;
  std::span<const std::byte> data = all.subspan(metaBytes);
  if (auto st = file.writeAt({&data, 1}, metaBytes); !st) return st;
  if (auto st = file.sync(); !st) return st;
  std::span<const std::byte> metas = all.first(metaBytes);
  if (auto st = file.writeAt({&metas, 1}, 0); !st) return st;
  if (auto st = file.sync(); !st) return st;
  return file.syncFolder();
}

// A file that holds no data: empty, or at most the four pages of a new file
// with both meta pages still all zero (a first initialisation cut short).
Result<bool> neverWritten(File& file, std::uint64_t size, std::uint32_t pageSize) {
  if (size == 0) return true;
  if (size > kInitialPageCount * pageSize) return false;
  std::vector<std::byte> metas(std::min<std::uint64_t>(size, kMetaPageCount * pageSize));
  auto n = file.readAt(metas, 0);
  if (!n) return fail(n.error());
  return std::all_of(metas.begin(), metas.begin() + static_cast<std::ptrdiff_t>(*n),
                     [](std::byte b) { return b == std::byte{0}; });
}

// Reads the meta record of the page at offset; false when it cannot be read whole.
Result<bool> readMeta(File& file, std::uint64_t offset, Meta& meta, Status& check) {
  std::array<std::byte, kMetaArea> buf{};
  auto n = file.readAt(buf, offset);
  if (!n) return fail(n.error());
  if (*n < buf.size()) return false;
  meta = decodeMeta(buf.data() + kMetaRecordOffset);
  check = checkMeta(meta, buf.data() + kMetaRecordOffset);
  return true;
}

// The page size from the first meta, else from a valid meta found at 1 KiB,
// 2 KiB, ... 16 MiB, else the system's when the first page could be read.
Result<std::uint32_t> findPageSize(File& file) {
  Meta meta;
  Status check;
  auto first = readMeta(file, 0, meta, check);
  if (!first) return fail(first.error());
  if (*first && check && validPageSize(meta.pageSize)) return meta.pageSize;
  for (std::uint64_t offset = kMinPageSize; offset <= kLastProbe; offset *= 2) {
    auto found = readMeta(file, offset, meta, check);
    if (!found) return fail(found.error());
    if (!*found) break;
    if (check && validPageSize(meta.pageSize)) return meta.pageSize;
  }
  if (*first) return systemPageSize();
  return fail(Error(kInvalid));
}

// A valid meta must also sit on its own page (else the next commit would
// overwrite it in place) and describe a tree that lies inside this file.
bool usable(const Meta& m, Pgid page, std::uint32_t pageSize, std::uint64_t fileSize) {
  return m.txid % kMetaPageCount == page && m.pageSize == pageSize && m.highWater >= kInitialPageCount &&
         m.highWater <= fileSize / pageSize && m.root >= kFirstDataPage && m.root < m.highWater &&
         (m.freelist == kNoFreelist || (m.freelist >= kFirstDataPage && m.freelist < m.highWater));
}

// The valid meta with the higher transaction id, else the other one; the
// first meta's error when neither is valid.
Result<Meta> chooseMeta(File& file, std::uint32_t pageSize, std::uint64_t fileSize) {
  std::array<Meta, kMetaPageCount> metas;
  std::array<Status, kMetaPageCount> checks;
  for (Pgid i = 0; i < kMetaPageCount; ++i) {
    auto read = readMeta(file, std::uint64_t{pageSize} * i, metas[i], checks[i]);
    if (!read) return fail(read.error());
    if (!*read) checks[i] = fail(Error(kInvalid));
    if (checks[i] && !usable(metas[i], i, pageSize, fileSize)) checks[i] = fail(Error(kInvalid));
  }
  if (checks[0] && checks[1]) return metas[0].txid > metas[1].txid ? metas[0] : metas[1];
  if (checks[0]) return metas[0];
  if (checks[1]) return metas[1];
  return fail(checks[0].error());
}

}  // namespace

Status load(DBState& state, const Options& options) {
  File& file = *state.file;
  const ScatteredReads scattered(file);
  auto size = file.size();
  if (!size) return fail(size.error());
  const std::uint32_t newPageSize = options.pageSize != 0 ? options.pageSize : systemPageSize();
  auto fresh = neverWritten(file, *size, newPageSize);
  if (!fresh) return fail(fresh.error());
  if (*fresh) {
    if (!validPageSize(newPageSize)) return fail("unsupported page size");
    if (auto st = initialise(file, newPageSize); !st) return st;
    *size = std::max<std::uint64_t>(*size, kInitialPageCount * newPageSize);
  }
  auto pageSize = findPageSize(file);
  if (!pageSize) return fail(pageSize.error());
  auto meta = chooseMeta(file, *pageSize, *size);
  if (!meta) return fail(meta.error());
  state.pageSize = *pageSize;
  state.meta = *meta;

  std::uint64_t mapLength = mappingSize(*size, *pageSize);
  if (*size < mapLength) {
    if (auto st = file.resize(mapLength); !st) return st;
  }
  auto mapping = file.map(mapLength);
  if (!mapping) return fail(mapping.error());
  state.mapping = std::move(*mapping);
  // The root page is read through the file as well, so that the first
  // transactions find it in the page cache: a first fault on the mapping
  // would read in the disk's whole read-ahead around it. Only a hint.
  std::vector<std::byte> root(*pageSize);
  (void)file.readAt(root, meta->root * *pageSize);
  return {};
}

}  // namespace zova::store::detail
