// Free pages: ids that no committed tree reaches and no open reader can see,
// plus the ids each commit released, pending until the readers that might
// still see them have ended.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "core/error.h"
#include "store/layout.h"

namespace zova::store::detail {

struct Freelist {
  std::vector<Pgid> free;                     // ascending
  std::map<Txid, std::vector<Pgid>> pending;  // by the commit that released them

  // Makes the pages released by commits up to `oldestReader` reusable (all
  // of them when no reader is open).
  void release(Txid oldestReader);
};

// Takes a run of n consecutive free ids from `free`, or 0 when there is none.
Pgid takeRun(std::vector<Pgid>& free, std::size_t n);

// Size in bytes of a freelist page listing n ids.
std::uint64_t freelistBytes(std::size_t n);
// Writes a freelist page image listing the sorted ids.
void writeFreelist(Pgid id, std::uint32_t overflow, const std::vector<Pgid>& ids, std::byte* out);
// Reads the ids of a freelist page block; checks every id lies below
// highWater. The result is sorted; duplicates and meta page ids are kept for
// the caller to judge.
Result<std::vector<Pgid>> readFreelist(const std::byte* block, std::uint64_t size, Pgid highWater);

}  // namespace zova::store::detail
