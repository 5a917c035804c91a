// Transactions: the snapshot a transaction reads, and the commit that writes
// data pages, then the freelist, flushes, then the meta page, and flushes.
#include <algorithm>
#include <array>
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

TxImpl::TxImpl(DBState& db, bool writable) : db_(db), writable_(writable) {}

Result<std::unique_ptr<TxImpl>> TxImpl::begin(DBState& db, bool writable) {
  auto tx = std::make_unique<TxImpl>(db, writable);
  {
    std::lock_guard lock(db.mu);
    if (!db.open) return fail(Error(kClosed.name, &kClosed));
    tx->meta_ = db.meta;
    tx->mapping_ = db.mapping;
    if (writable) {
      Txid oldest = db.readers.empty() ? std::numeric_limits<Txid>::max() : *db.readers.begin();
      db.freelist.release(oldest);
      tx->free_ = db.freelist.free;
    } else {
      db.readers.insert(tx->meta_.txid);
    }
  }
  tx->highWater_ = tx->meta_.highWater;
  tx->root_ = tx->arena_.make<BucketImpl>(*tx, nullptr, std::string_view{}, tx->meta_.root, PageView{},
                                          tx->meta_.sequence);
  tx->registered_ = !writable;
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
  if (error_) return false;
  const std::uint64_t size = pageSize();
  const std::uint64_t mapped = mapping_->size() / size;
  if (id < 2 || id >= meta_.highWater || id >= mapped) {
    fault(corrupt("page id outside the file"));
    return false;
  }
  const std::byte* p = mapping_->data() + id * size;
  PageHeader h = readHeader(p);
  if (h.id != id) {
    fault(corrupt("page does not carry its own id"));
    return false;
  }
  if (h.overflow >= meta_.highWater - id || h.overflow >= mapped - id) {
    fault(corrupt("page runs past the end of the file"));
    return false;
  }
  if (!PageView::make(p, (std::uint64_t{h.overflow} + 1) * size, out) || !(out.isLeaf() || out.isBranch())) {
    fault(corrupt("not a branch or leaf page"));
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

std::byte* TxImpl::slab(std::uint64_t size) {
  constexpr std::uint64_t kSlab = 1 << 20;
  if (size > kSlab / 4) {
    slabs_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    return slabs_.back().get();
  }
  if (size > slabLeft_) {
    slabs_.push_back(std::make_unique_for_overwrite<std::byte[]>(kSlab));
    slabNext_ = slabs_.back().get();
    slabLeft_ = kSlab;
  }
  std::byte* p = slabNext_;
  slabNext_ += size;
  slabLeft_ -= size;
  return p;
}

std::byte* TxImpl::pageBuffer(Pgid id, std::uint64_t pages, std::uint64_t used) {
  const std::uint64_t size = pages * pageSize();
  std::byte* p = slab(size);
  std::memset(p + used, 0, size - used);
  writes_.push_back({id, pages, p, size, {}});
  return p;
}

std::byte* TxImpl::pageBufferWithTail(Pgid id, std::uint64_t pages, std::uint64_t head, std::string_view tail) {
  std::byte* p = slab(head);
  writes_.push_back({id, pages, p, head, tail});
  return p;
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
  Pgid freelist = writeFreelistPage();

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
Pgid TxImpl::writeFreelistPage() {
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

  std::vector<Pgid> ids;
  ids.reserve(free_.size() + pending.size());
  std::merge(free_.begin(), free_.end(), pending.begin(), pending.end(), std::back_inserter(ids));
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  writeFreelist(id, static_cast<std::uint32_t>(pages - 1), ids, pageBuffer(id, pages, freelistBytes(ids.size())));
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

// Writes the pages in ascending id order, runs of adjacent pages in one
// call, then flushes.
Status TxImpl::writeData() {
  std::sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) { return a.id < b.id; });
  const std::uint64_t size = pageSize();
  std::vector<std::span<const std::byte>> parts;
  for (std::size_t i = 0; i < writes_.size();) {
    parts.clear();
    std::size_t j = i;
    Pgid next = writes_[i].id;
    while (j < writes_.size() && writes_[j].id == next && parts.size() < 1024) {
      const Write& w = writes_[j];
      parts.emplace_back(w.head, w.headSize);
      if (!w.tail.empty()) {
        parts.emplace_back(reinterpret_cast<const std::byte*>(w.tail.data()), w.tail.size());
        std::uint64_t pad = w.pages * size - w.headSize - w.tail.size();
        parts.emplace_back(kZeros.data(), pad);
      }
      next += w.pages;
      ++j;
    }
    if (auto st = db_.file->writeAt(parts, writes_[i].id * size); !st) return st;
    i = j;
  }
  return db_.file->sync();
}

Status TxImpl::writeMeta(const Meta& meta) {
  std::vector<std::byte> page(pageSize());
  Pgid id = meta.txid % 2;
  writeHeader(page.data(), {id, kMetaPage, 0, 0});
  encodeMeta(meta, page.data() + kPageHeaderSize);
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
    if (b == nullptr) return fail(*detail::impl(*this).error());
    return fn(name, *b);
  });
}
bool Tx::writable() const { return detail::impl(*this).isWritable(); }
std::uint64_t Tx::id() const { return detail::impl(*this).txid(); }

}  // namespace zova::store
