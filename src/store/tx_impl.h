// A transaction: a snapshot of the meta and the mapping, the bucket objects
// handed out, and for a writer the pages it frees, allocates and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "store/arena.h"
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
  Pgid highWater() const { return meta_.highWater; }
  BucketImpl& root() { return *root_; }
  Arena& arena() { return arena_; }

  // The first damage found while reading; the transaction then fails.
  void fault(Error e);
  const std::optional<Error>& error() const { return error_; }

  // A branch or leaf page of the snapshot, checked against the mapping;
  // records a fault and returns false when it is not one.
  bool treePage(Pgid id, PageView& out);

  // Write side.
  void freePages(Pgid id, std::uint32_t overflow);
  Pgid allocate(std::uint64_t pages);
  // A buffer of `pages` pages, written at `id` on commit; the caller fills
  // the first `used` bytes, the rest is zeroed.
  std::byte* pageBuffer(Pgid id, std::uint64_t pages, std::uint64_t used);
  // A block written as `head` bytes of a new buffer (returned, for the
  // caller to fill), then `tail` as it lies in memory, then zeros: large
  // values go to the file without another copy.
  std::byte* pageBufferWithTail(Pgid id, std::uint64_t pages, std::uint64_t head, std::string_view tail);
  Status commit();

 private:
  Status writeData();
  Status writeMeta(const Meta& meta);
  Status growFile(std::uint64_t need, std::shared_ptr<const Mapping>& mapping);
  Pgid writeFreelistPage();

  DBState& db_;
  bool writable_;
  Meta meta_;
  std::shared_ptr<const Mapping> mapping_;
  std::optional<Error> error_;
  Arena arena_;
  BucketImpl* root_ = nullptr;
  bool registered_ = false;  // counted among the open readers
  Pgid highWater_ = 0;       // moves up as the writer allocates

  std::vector<Pgid> free_;   // working copy of the free ids (ascending)
  std::vector<Pgid> freed_;  // released by this transaction
  std::byte* slab(std::uint64_t size);

  struct Write {
    Pgid id;
    std::uint64_t pages;
    std::byte* head;  // in slabs_
    std::uint64_t headSize;
    std::string_view tail;  // in the arena or the mapping; both outlive the commit
  };
  std::vector<Write> writes_;
  // Page images are carved from large blocks: one allocation for many pages.
  std::vector<std::unique_ptr<std::byte[]>> slabs_;
  std::uint64_t slabLeft_ = 0;
  std::byte* slabNext_ = nullptr;
};

inline TxImpl& impl(Tx& tx) { return static_cast<TxImpl&>(tx); }
inline const TxImpl& impl(const Tx& tx) { return static_cast<const TxImpl&>(tx); }

}  // namespace zova::store::detail
