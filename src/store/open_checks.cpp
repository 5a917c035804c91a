#include "store/open_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "store/bucket_impl.h"
#include "store/tx_impl.h"

namespace zova::store::detail {
namespace {

constexpr std::size_t kMetaArea = kMetaRecordOffset + kMetaSize;
// Where a page size is looked for when the first meta does not tell it.
constexpr std::uint64_t kLastProbe = 16 * 1024 * 1024;

// A new file: two metas (transactions 0 and 1), an empty freelist (page 2)
// and an empty root leaf (page 3), written at once and flushed.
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
  std::span<const std::byte> part(pages);
  if (auto st = file.writeAt({&part, 1}, 0); !st) return st;
  return file.sync();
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

// A valid meta must also describe a tree that lies inside this file.
Status usable(const Meta& m, std::uint32_t pageSize, std::uint64_t fileSize) {
  if (m.pageSize != pageSize) return fail(corrupt("meta page size differs"));
  if (m.highWater < kInitialPageCount || m.highWater > fileSize / pageSize) {
    return fail(corrupt("file shorter than its pages"));
  }
  if (m.root < kFirstDataPage || m.root >= m.highWater) return fail(corrupt("root page outside the file"));
  if (m.freelist != kNoFreelist && (m.freelist < kFirstDataPage || m.freelist >= m.highWater)) {
    return fail(corrupt("freelist page outside the file"));
  }
  return {};
}

// The valid meta with the higher transaction id, else the other one; the
// first meta's error when neither is valid.
Result<Meta> chooseMeta(File& file, std::uint32_t pageSize, std::uint64_t fileSize) {
  std::array<Meta, kMetaPageCount> metas;
  std::array<Status, kMetaPageCount> checks;
  for (std::size_t i = 0; i < kMetaPageCount; ++i) {
    auto read = readMeta(file, std::uint64_t{pageSize} * i, metas[i], checks[i]);
    if (!read) return fail(read.error());
    if (!*read) checks[i] = fail(Error(kInvalid));
    if (checks[i]) checks[i] = usable(metas[i], pageSize, fileSize);
  }
  if (checks[0] && checks[1]) return metas[0].txid > metas[1].txid ? metas[0] : metas[1];
  if (checks[0]) return metas[0];
  if (checks[1]) return metas[1];
  return fail(checks[0].error());
}

// Marks the pages of a bucket tree, refusing pages reached twice.
Status markTree(TxImpl& tx, Pgid root, std::vector<bool>& used, int depth);

Status markLeafBuckets(TxImpl& tx, const PageView& leaf, std::vector<bool>& used, int depth) {
  for (std::size_t i = 0; i < leaf.count(); ++i) {
    LeafEntry e;
    if (!leaf.leaf(i, e)) return fail(corrupt("leaf element outside its page"));
    if ((e.flags & kBucketEntry) == 0) continue;
    Pgid root = 0;
    std::uint64_t sequence = 0;
    PageView inlinePage;
    if (!parseBucketValue(e.value, root, sequence, inlinePage)) return fail(corrupt("bad nested bucket value"));
    auto st = root != 0 ? markTree(tx, root, used, depth + 1) : markLeafBuckets(tx, inlinePage, used, depth + 1);
    if (!st) return st;
  }
  return {};
}

Status markTree(TxImpl& tx, Pgid root, std::vector<bool>& used, int depth) {
  if (depth > kMaxTreeDepth * 4) return fail(corrupt("tree too deep"));
  PageView page;
  if (!tx.treePage(root, page)) return fail(*tx.error());
  std::uint32_t overflow = readHeader(page.data()).overflow;
  for (Pgid id = root; id <= root + overflow; ++id) {
    if (used[id]) return fail(corrupt("a page is used twice"));
    used[id] = true;
  }
  if (page.isLeaf()) return markLeafBuckets(tx, page, used, depth);
  for (std::size_t i = 0; i < page.count(); ++i) {
    BranchEntry e;
    if (!page.branch(i, e)) return fail(corrupt("branch element outside its page"));
    if (auto st = markTree(tx, e.child, used, depth + 1); !st) return st;
  }
  return {};
}

// Without a stored freelist, the free pages are those no tree reaches.
Result<std::vector<Pgid>> unreachablePages(DBState& state) {
  auto tx = TxImpl::begin(state, false);
  if (!tx) return fail(tx.error());
  std::vector<bool> used(state.meta.highWater, false);
  if (auto st = markTree(**tx, state.meta.root, used, 0); !st) return fail(st.error());
  std::vector<Pgid> free;
  for (Pgid id = kFirstDataPage; id < state.meta.highWater; ++id) {
    if (!used[id]) free.push_back(id);
  }
  return free;
}

Result<std::vector<Pgid>> storedFreelist(const DBState& state) {
  const Meta& m = state.meta;
  const std::uint64_t size = state.pageSize;
  const std::uint64_t mapped = state.mapping->size() / size;
  const std::byte* block = state.mapping->data() + m.freelist * size;
  PageHeader h = readHeader(block);
  if (h.id != m.freelist || h.overflow >= m.highWater - m.freelist || h.overflow >= mapped - m.freelist) {
    return fail(corrupt("freelist page runs past the end of the file"));
  }
  return readFreelist(block, (std::uint64_t{h.overflow} + 1) * size, m.highWater);
}

}  // namespace

Status load(DBState& state, const Options& options, bool& needsFreelist) {
  File& file = *state.file;
  auto size = file.size();
  if (!size) return fail(size.error());
  if (*size == 0) {
    std::uint32_t pageSize = options.pageSize != 0 ? options.pageSize : systemPageSize();
    if (!validPageSize(pageSize)) return fail("unsupported page size");
    if (auto st = initialise(file, pageSize); !st) return st;
    *size = kInitialPageCount * pageSize;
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

  needsFreelist = meta->freelist == kNoFreelist;
  auto free = needsFreelist ? unreachablePages(state) : storedFreelist(state);
  if (!free) return fail(free.error());
  state.freelist.free = std::move(*free);
  return {};
}

}  // namespace zova::store::detail
