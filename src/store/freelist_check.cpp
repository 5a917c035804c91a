#include "store/freelist_check.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "store/background.h"
#include "store/db_state.h"
#include "store/file_block.h"
#include "store/tree_walk.h"
#include "store/tx_impl.h"

namespace zova::store::detail {
namespace {

// How long the check leaves the open store to the program's start, unless
// a writer waits for it first.
constexpr auto kQuietStart = std::chrono::seconds(1);

// The commit the check looks at, fixed while it runs: no writer begins
// before the verdict.
struct Snapshot {
  Meta meta;
  Pgid readable = 0;  // below the high-water mark and inside the mapping
};

Snapshot snapshot(DBState& db) {
  std::lock_guard lock(db.mu);
  return {db.meta, std::min<Pgid>(db.meta.highWater, db.mapping->size() / db.pageSize)};
}

// The ids of the stored freelist, sorted, duplicates kept; overflow is set
// to its block's.
Result<std::vector<Pgid>> storedFreelist(DBState& db, const Snapshot& s, std::uint32_t& overflow) {
  const Meta& m = s.meta;
  auto block = FileBlock::first(*db.file, m.freelist, db.pageSize);
  if (!block) return fail(block.error());
  PageHeader h = readHeader(block->data());
  if (h.id != m.freelist || h.overflow >= s.readable - m.freelist) {
    return fail(corrupt("freelist page runs past the end of the file"));
  }
  const std::uint64_t size = (std::uint64_t{h.overflow} + 1) * db.pageSize;
  if (auto st = block->extend(*db.file, size); !st) return fail(st.error());
  overflow = h.overflow;
  return readFreelist(block->data(), size, m.highWater);
}

// A stored freelist may be used when it lists every id once and none that
// is in use: handing out a live page would let a commit overwrite it.
bool soundFreelist(const std::vector<Pgid>& ids, const std::vector<bool>& used) {
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;
  return std::none_of(ids.begin(), ids.end(), [&](Pgid id) { return used[id]; });
}

// The free pages: the stored freelist when it is sound; otherwise every
// page below the high-water mark that nothing uses, and rebuilt is set.
Result<std::vector<Pgid>> freePages(DBState& db, const std::function<bool()>& carryOn, bool& rebuilt) {
  const Snapshot s = snapshot(db);
  const ScatteredReads scattered(*db.file);
  auto used = reachablePages(*db.file, s.meta, db.pageSize, s.readable, carryOn);
  if (!used) return fail(used.error());
  rebuilt = true;
  if (s.meta.freelist != kNoFreelist) {
    std::uint32_t overflow = 0;
    auto stored = storedFreelist(db, s, overflow);
    if (!stored) return fail(stored.error());
    if (auto st = claimPages(*used, s.meta.freelist, overflow); !st) return fail(st.error());
    if (soundFreelist(*stored, *used)) {
      rebuilt = false;
      return stored;
    }
  }
  std::vector<Pgid> free;
  for (Pgid id = kFirstDataPage; id < s.meta.highWater; ++id) {
    if (!(*used)[id]) free.push_back(id);
  }
  return free;
}

// Hands the free pages to the writers; a rebuilt freelist is committed at
// once, by an empty commit, as the one writer.
Status settleFreePages(DBState& db, const std::function<bool()>& carryOn) {
  bool rebuilt = false;
  auto free = freePages(db, carryOn, rebuilt);
  if (!free) return fail(free.error());
  if (!carryOn()) return fail(Error(kClosed));
  std::lock_guard writer(db.writer);
  {
    std::lock_guard lock(db.mu);
    db.freelist.free = std::move(*free);
  }
  if (!rebuilt) return {};
  auto tx = TxImpl::begin(db, true);
  if (!tx) return fail(tx.error());
  return (*tx)->commit();
}

}  // namespace

void FreelistCheck::start(DBState& db, Seams seams) {
  seams_ = std::move(seams);
  thread_ = std::jthread([this, &db](std::stop_token stop) { run(db, stop); });
}

void FreelistCheck::run(DBState& db, const std::stop_token& stop) {
  try {
    enterBackground();
    background_ = true;
    if (seams_.hold) seams_.hold(stop);
    {
      std::unique_lock lock(mu_);
      awaitedOrStopped_.wait_for(lock, kQuietStart, [&] { return awaited_.load() || stopping_; });
    }
    decide(stop.stop_requested() ? fail(Error(kClosed))
                                 : settleFreePages(db, [this, &stop] { return carryOn(stop); }));
  } catch (const std::exception& e) {
    decide(fail(Error(std::string("store: ") + e.what())));
  }
}

bool FreelistCheck::carryOn(const std::stop_token& stop) {
  if (background_ && awaited_.load(std::memory_order_relaxed)) {
    leaveBackground();
    background_ = false;
  }
  return !stop.stop_requested();
}

void FreelistCheck::decide(Status verdict) {
  {
    std::lock_guard lock(mu_);
    verdict_ = std::move(verdict);
  }
  decided_.notify_all();
}

Status FreelistCheck::wait() {
  std::unique_lock lock(mu_);
  if (!verdict_) {
    awaited_ = true;
    awaitedOrStopped_.notify_all();
  }
  if (!verdict_ && seams_.onWait) {
    lock.unlock();
    seams_.onWait();
    lock.lock();
  }
  decided_.wait(lock, [&] { return verdict_.has_value(); });
  return *verdict_;
}

void FreelistCheck::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  awaitedOrStopped_.notify_all();
  thread_.join();
}

}  // namespace zova::store::detail
