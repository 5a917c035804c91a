/*
 * Keeps the free page ids sorted. release moves pages freed by transactions no reader can still
 * see into the free list, and takeRun hands out single ids or runs of consecutive ids from the
 * high end. writeFreelist and readFreelist turn the list into a freelist page and back, switching
 * to a 64-bit count when the list is long.
 */
#include "store/freelist.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zova::store::detail {

void Freelist::release(Txid oldestReader) {
  // Every pending entry keyed at or below oldestReader is released; with oldestReader 7, entries 5
  // and 7 go but 8 stays.
  auto end = pending.upper_bound(oldestReader);
  if (end == pending.begin()) return;
  std::vector<Pgid> released;
  for (auto it = pending.begin(); it != end; ++it)
    released.insert(released.end(), it->second.begin(), it->second.end());
  pending.erase(pending.begin(), end);
  std::sort(released.begin(), released.end());
  std::vector<Pgid> merged;
  merged.reserve(free.size() + released.size());
  std::merge(free.begin(), free.end(), released.begin(), released.end(), std::back_inserter(merged));
  free = std::move(merged);
}

Pgid takeRun(std::vector<Pgid>& free, std::size_t n) {
  if (free.empty() || n == 0) return 0;
  if (n == 1) {  // the highest id: erasing from the back costs nothing
    Pgid id = free.back();
    free.pop_back();
    return id;
  }
  // Scan from the back for n consecutive ids; the current run is [i, end).
  std::size_t end = free.size();
  for (std::size_t i = free.size(); i-- > 0;) {
    // A gap between free[i] and free[i+1] starts a new run at i; for [3,4,5,8,9] and n = 3 the run
    // 8,9 falls short and 3 is returned.
    if (i + 1 < end && free[i] + 1 != free[i + 1]) end = i + 1;
    if (end - i == n) {
      Pgid id = free[i];
      free.erase(free.begin() + static_cast<std::ptrdiff_t>(i), free.begin() + static_cast<std::ptrdiff_t>(end));
      return id;
    }
  }
  // 0 reports that no run of n was found, as for an empty list or an n of 0.
  return 0;
}

std::uint64_t freelistBytes(std::size_t n) {
  std::uint64_t ids = n >= kFreelistCountOverflow ? kFreelistLongIdsOffset : kFreelistIdsOffset;
  return ids + std::uint64_t{n} * kFreelistIdSize;
}

void writeFreelist(Pgid id, std::uint32_t overflow, const std::vector<Pgid>& ids, std::byte* out) {
  bool big = ids.size() >= kFreelistCountOverflow;
  writeHeader(out,
              {id, kFreelistPage, big ? kFreelistCountOverflow : static_cast<std::uint16_t>(ids.size()), overflow});
  if (big) save(out + kFreelistLongCountOffset, static_cast<std::uint64_t>(ids.size()));
  std::byte* p = out + (big ? kFreelistLongIdsOffset : kFreelistIdsOffset);
  if (!ids.empty()) std::memcpy(p, ids.data(), ids.size() * kFreelistIdSize);
}

Result<std::vector<Pgid>> readFreelist(const std::byte* block, std::uint64_t size, Pgid highWater) {
  PageHeader h = readHeader(block);
  if (h.flags != kFreelistPage) return fail(corrupt("freelist page has the wrong type"));
  std::uint64_t count = h.count;
  std::uint64_t at = kFreelistIdsOffset;
  if (h.count == kFreelistCountOverflow) {
    if (size < kFreelistLongIdsOffset) return fail(corrupt("freelist page too short"));
    count = load<std::uint64_t>(block + kFreelistLongCountOffset);
    at = kFreelistLongIdsOffset;
  }
  // Dividing rather than multiplying keeps a huge stored count from overflowing the bound check.
  if (count > (size - at) / kFreelistIdSize) return fail(corrupt("freelist count beyond its page"));
  std::vector<Pgid> ids(count);
  if (count > 0) std::memcpy(ids.data(), block + at, count * kFreelistIdSize);
  // Once the ids are sorted, checking the last one bounds them all.
  std::sort(ids.begin(), ids.end());
  if (!ids.empty() && ids.back() >= highWater) {
    return fail(corrupt("freelist id outside the file"));
  }
  return ids;
}

}  // namespace zova::store::detail
