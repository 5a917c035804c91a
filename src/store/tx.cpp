// Transactions: the snapshot a transaction reads, and the commit that writes
// data pages, then the freelist, flushes, then the meta page, and flushes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

#include "store/bucket_impl.h"
#include "store/tx_impl.h"

namespace zova::store {
namespace detail {
namespace {
// Padding after a large value never reaches a whole page.
constexpr std::array<std::byte, kMaxPageSize> kZeros{};
}  // namespace

TxImpl::TxImpl(DBState& db, bool writable)
    : db_(db), writable_(writable), arena_(writable ? &db.writerMemory : nullptr) {}

Result<std::unique_ptr<TxImpl>> TxImpl::begin(DBState& db, bool writable) {
  auto tx = std::make_unique<TxImpl>(db, writable);
  {
    std::lock_guard lock(db.mu);
    if (!db.open) return fail(Error(kClosed));
    tx->meta_ = db.meta;
    tx->mapping_ = db.mapping;
    if (writable) {
      Txid oldest = db.readers.empty() ? std::numeric_limits<Txid>::max() : *db.readers.begin();
      db.freelist.release(oldest);
      tx->free_ = db.freelist.free;
    } else {
      db.readers.insert(tx->meta_.txid);
      tx->registered_ = true;
    }
  }
  tx->highWater_ = tx->meta_.highWater;
  tx->mapData_ = tx->mapping_->data();
  tx->pageSize_ = db.pageSize;
  tx->readablePages_ = std::min<Pgid>(tx->meta_.highWater, tx->mapping_->size() / db.pageSize);
  tx->root_ =
      tx->arena_.make<BucketImpl>(*tx, nullptr, std::string_view{}, tx->meta_.root, PageView{}, tx->meta_.sequence);
  return tx;
}

TxImpl::~TxImpl() {
  if (!registered_) return;
  std::lock_guard lock(db_.mu);
  db_.readers.erase(db_.readers.find(meta_.txid));
  if (db_.readers.empty()) db_.readersGone.notify_all();
}

void TxImpl::fault(Error e) {
  if (!error_) error_ = std::move(e);
}

bool TxImpl::treePage(Pgid id, PageView& out) {
  if (id < kFirstDataPage || id >= readablePages_) {
    fault(corrupt("page id outside the file"));
    return false;
  }
  if (const char* why = treePageFault(id, mapData_ + id * pageSize_, db_.pageSize, readablePages_, out)) {
    fault(corrupt(why));
    return false;
  }
  return true;
}

void TxImpl::freePages(Pgid id, std::uint32_t overflow) {
  for (std::uint64_t i = 0; i <= overflow; ++i) freed_.push_back(id + i);
}

Pgid TxImpl::allocate(std::uint64_t pages) {
  if (Pgid id = takeRun(free_, pages); id != 0) return id;
  Pgid id = highWater_;
  highWater_ += pages;
  return id;
}

Status TxImpl::commit() {
  if (error_) return fail(*error_);
  if (auto st = root_->spill(); !st) return st;
  if (error_) return fail(*error_);

  if (meta_.freelist != kNoFreelist) {
    freePages(meta_.freelist, readHeader(mapping_->data() + meta_.freelist * pageSize()).overflow);
  }
  std::sort(freed_.begin(), freed_.end());
  if (std::adjacent_find(freed_.begin(), freed_.end()) != freed_.end()) {
    return fail(corrupt("a page is used twice"));
  }
  Pgid freelist = scheduleFreelist();

  Meta meta = meta_;
  meta.txid = meta_.txid + 1;
  meta.root = root_->rootPage();
  meta.freelist = freelist;
  meta.highWater = highWater_;

  std::shared_ptr<const Mapping> grown;
  if (highWater_ * pageSize() > mapping_->size()) {
    if (auto st = growFile(highWater_ * pageSize(), grown); !st) return st;
  }
  if (auto st = writeData(); !st) return st;
  prefetchFreshPages(grown ? *grown : *mapping_);
  if (auto st = writeMeta(meta); !st) {
    // The meta page may or may not have reached the disk: the store can no
    // longer tell which commit the file describes, so it stops here.
    std::lock_guard lock(db_.mu);
    db_.open = false;
    return st;
  }

  std::lock_guard lock(db_.mu);
  db_.meta = meta;
  if (grown) db_.mapping = std::move(grown);
  db_.freelist.free = std::move(free_);
  if (!freed_.empty()) db_.freelist.pending[meta.txid] = std::move(freed_);
  return {};
}

// The new freelist lists the free ids and every released id still pending,
// including those this commit released (among them the old freelist).
Pgid TxImpl::scheduleFreelist() {
  std::vector<Pgid> pending;
  {
    std::lock_guard lock(db_.mu);
    for (const auto& [txid, ids] : db_.freelist.pending) pending.insert(pending.end(), ids.begin(), ids.end());
  }
  pending.insert(pending.end(), freed_.begin(), freed_.end());
  std::sort(pending.begin(), pending.end());

  std::uint64_t bytes = freelistBytes(free_.size() + pending.size());
  std::uint64_t pages = (bytes + pageSize() - 1) / pageSize();
  Pgid id = allocate(pages);

  freelistIds_.reserve(free_.size() + pending.size());
  std::merge(free_.begin(), free_.end(), pending.begin(), pending.end(), std::back_inserter(freelistIds_));
  freelistIds_.erase(std::unique(freelistIds_.begin(), freelistIds_.end()), freelistIds_.end());
  schedule(id, pages, nullptr);
  return id;
}

Status TxImpl::growFile(std::uint64_t need, std::shared_ptr<const Mapping>& mapping) {
  std::uint64_t size = mappingSize(need, pageSize());
  if (auto st = db_.file->resize(size); !st) return st;
  auto mapped = db_.file->map(size);
  if (!mapped) return fail(mapped.error());
  mapping = std::move(*mapped);
  return {};
}

// The write buffer's size: what this commit's images take, in powers of
// two from 64 KiB up to 4 MiB (a small commit does not touch megabytes of
// fresh memory; images past the buffer go out in several calls).
std::uint64_t TxImpl::writeBufferFor() const {
  constexpr std::uint64_t kMin = 64 << 10;
  constexpr std::uint64_t kMax = 4 << 20;
  std::uint64_t need = 0;
  for (const Scheduled& s : scheduled_) {
    const bool large = s.node != nullptr && largeLeaf(*s.node, pageSize());
    need += large ? imageSize(s) : s.pages * pageSize();
    if (need >= kMax) return kMax;
  }
  return std::max(kMin, std::bit_ceil(need));
}

// Bytes of a block's image that precede the zero padding (a large value
// written from where it lies counts as padding here).
std::uint64_t TxImpl::imageSize(const Scheduled& s) const {
  if (s.node == nullptr) return freelistBytes(freelistIds_.size());
  if (largeLeaf(*s.node, pageSize())) return kPageHeaderSize + kElementSize + s.node->inodes[0].key.size();
  return s.node->bytes;
}

void TxImpl::writeImage(const Scheduled& s, std::byte* out) const {
  auto overflow = static_cast<std::uint32_t>(s.pages - 1);
  if (s.node == nullptr) {
    writeFreelist(s.id, overflow, freelistIds_, out);
  } else if (largeLeaf(*s.node, pageSize())) {
    s.node->serializeElements(s.id, overflow, out);
    const Inode& in = s.node->inodes[0];
    std::memcpy(out + kPageHeaderSize + kElementSize, in.key.data(), in.key.size());
  } else {
    s.node->serialize(s.id, overflow, out);
  }
}

// Writes the blocks in ascending id order: images are made in one reused
// buffer, runs of adjacent blocks go out in one call, large values straight
// from where they lie. Then flushes.
Status TxImpl::writeData() {
  std::sort(scheduled_.begin(), scheduled_.end(), [](const Scheduled& a, const Scheduled& b) { return a.id < b.id; });
  if (std::uint64_t want = writeBufferFor(); db_.writeBuffer.size() < want) {
    db_.writeBuffer = MemoryBlock::allocate(want);
  }
  const std::uint64_t capacity = db_.writeBuffer.size();

  const std::uint64_t size = pageSize();
  std::byte* buffer = db_.writeBuffer.data();
  std::uint64_t used = 0;
  std::vector<std::span<const std::byte>> parts;
  Pgid runStart = 0;
  Pgid runNext = 0;
  auto flush = [&]() -> Status {
    if (parts.empty()) return {};
    auto st = db_.file->writeAt(parts, runStart * size);
    parts.clear();
    used = 0;
    return st;
  };
  for (const Scheduled& s : scheduled_) {
    const std::uint64_t block = s.pages * size;
    const std::uint64_t image = imageSize(s);
    const bool large = s.node != nullptr && largeLeaf(*s.node, size);
    const std::uint64_t room = large ? image : block;  // buffer bytes it takes
    if (!parts.empty() && (s.id != runNext || used + room > capacity || parts.size() >= 1024)) {
      if (auto st = flush(); !st) return st;
    }
    if (parts.empty()) runStart = s.id;
    std::byte* out = room <= capacity ? buffer + used : static_cast<std::byte*>(arena_.allocate(room, 8));
    writeImage(s, out);
    if (large) {
      std::string_view value = s.node->inodes[0].value;
      parts.emplace_back(out, image);
      parts.emplace_back(reinterpret_cast<const std::byte*>(value.data()), value.size());
      parts.emplace_back(kZeros.data(), block - image - value.size());
    } else {
      std::memset(out + image, 0, block - image);
      parts.emplace_back(out, block);
    }
    if (room <= capacity) used += room;
    runNext = s.id + s.pages;
  }
  if (auto st = flush(); !st) return st;
  return db_.file->sync();
}

// Blocks beyond the old high-water mark were never mapped in: the first
// page of each (header and keys, what a later lookup reads) is mapped in
// now by one call each, which costs less than the page fault it spares.
void TxImpl::prefetchFreshPages(const Mapping& mapping) const {
  for (const Scheduled& s : scheduled_) {
    if (s.id >= meta_.highWater) mapping.prefetch(s.id * pageSize(), pageSize());
  }
}

Status TxImpl::writeMeta(const Meta& meta) {
  std::vector<std::byte> page(pageSize());
  Pgid id = meta.txid % kMetaPageCount;
  writeHeader(page.data(), {id, kMetaPage, 0, 0});
  encodeMeta(meta, page.data() + kMetaRecordOffset);
  std::span<const std::byte> part(page);
  if (auto st = db_.file->writeAt({&part, 1}, id * pageSize()); !st) return st;
  return db_.file->sync();
}

}  // namespace detail

Bucket* Tx::bucket(std::string_view name) { return detail::impl(*this).root().openBucket(name); }
Result<Bucket*> Tx::createBucketIfNotExists(std::string_view name) {
  return detail::impl(*this).root().createBucket(name);
}
Status Tx::forEach(const std::function<Status(std::string_view name, Bucket& bucket)>& fn) {
  auto& root = detail::impl(*this).root();
  return root.forEach([&](std::string_view name, std::optional<std::string_view> value) -> Status {
    if (value) return {};  // the top level holds buckets only
    Bucket* b = root.openBucket(name);
    if (b == nullptr) {
      // A bucket just visited that a lookup cannot find: keys out of order
      // or an empty key. Damage either way, and the transaction fails.
      auto& tx = detail::impl(*this);
      if (!tx.error()) tx.fault(detail::corrupt("top-level bucket cannot be opened"));
      return fail(*tx.error());
    }
    return fn(name, *b);
  });
}
bool Tx::writable() const { return detail::impl(*this).isWritable(); }
std::uint64_t Tx::id() const { return detail::impl(*this).txid(); }

}  // namespace zova::store
