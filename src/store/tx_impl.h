// A transaction: a snapshot of the meta and the mapping, the bucket objects
// handed out, and for a writer the pages it frees, allocates and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "store/arena.h"
#include "store/node.h"
#include "store/db_state.h"
#include "store/page_view.h"
#include "store/store.h"

namespace zova::store::detail {

class BucketImpl;

class TxImpl final : public Tx {
 public:
  // Begins a transaction; the caller holds db.writer for a writable one.
  static Result<std::unique_ptr<TxImpl>> begin(DBState& db, bool writable);
  TxImpl(DBState& db, bool writable);
  ~TxImpl();

  bool isWritable() const { return writable_; }
  Txid txid() const { return writable_ ? meta_.txid + 1 : meta_.txid; }
  std::uint32_t pageSize() const { return db_.pageSize; }
  // A branch or leaf page of the snapshot, checked against the mapping;
  // records a fault and returns false when it is not one.
  bool treePage(Pgid id, PageView& out);
  Pgid highWater() const { return meta_.highWater; }
  BucketImpl& root() { return *root_; }
  Arena& arena() { return arena_; }

  // The first damage found while reading; the transaction then fails.
  void fault(Error e);
  const std::optional<Error>& error() const { return error_; }

  // Write side.
  void freePages(Pgid id, std::uint32_t overflow);
  Pgid allocate(std::uint64_t pages);
  // Makes node the page block at id, written at commit.
  void schedule(Pgid id, std::uint64_t pages, const Node* node) { scheduled_.push_back({id, pages, node}); }
  Status commit();

 private:
  // The blocks to write: a node, or the freelist when node is null.
  struct Scheduled {
    Pgid id;
    std::uint64_t pages;
    const Node* node;
  };

  Status writeData();
  std::uint64_t writeBufferFor() const;
  std::uint64_t imageSize(const Scheduled& s) const;
  void writeImage(const Scheduled& s, std::byte* out) const;
  void prefetchFreshPages(const Mapping& mapping) const;
  Status writeMeta(const Meta& meta);
  Status growFile(std::uint64_t need, std::shared_ptr<const Mapping>& mapping);
  Pgid scheduleFreelist();

  DBState& db_;
  bool writable_;
  Meta meta_;
  std::shared_ptr<const Mapping> mapping_;
  // Read on every page access, so kept at hand.
  const std::byte* mapData_ = nullptr;
  std::uint64_t pageSize_ = 0;
  Pgid readablePages_ = 0;  // below the high-water mark and inside the mapping
  std::optional<Error> error_;
  Arena arena_;
  BucketImpl* root_ = nullptr;
  bool registered_ = false;  // counted among the open readers
  Pgid highWater_ = 0;       // moves up as the writer allocates

  std::vector<Pgid> free_;   // working copy of the free ids (ascending)
  std::vector<Pgid> freed_;  // released by this transaction
  std::vector<Scheduled> scheduled_;
  std::vector<Pgid> freelistIds_;  // what the new freelist lists
};

inline TxImpl& impl(Tx& tx) { return static_cast<TxImpl&>(tx); }
inline const TxImpl& impl(const Tx& tx) { return static_cast<const TxImpl&>(tx); }

}  // namespace zova::store::detail
