// Walking a bucket's tree in key order with a stack of positions. Leaves
// reached from pages are counted: a walk that visits more leaves than the
// file has pages is going round a damaged tree and stops with a fault.
#pragma once

#include "store/bucket_impl.h"

namespace zova::store::detail {

class CursorImpl {
 public:
  explicit CursorImpl(const BucketImpl& bucket) : bucket_(bucket) {}

  // Each positions the cursor on an entry; false at the end or on damage.
  bool first();
  bool next();
  bool seek(std::string_view key);
  // The entry under the cursor; false on damage.
  bool current(LeafEntry& out) const;

 private:
  bool descendFirst();
  bool settle();

  const BucketImpl& bucket_;
  Path stack_;
  std::uint64_t leafVisits_ = 0;
};

}  // namespace zova::store::detail
