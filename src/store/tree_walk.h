// The pages that the trees of a commit reach, found by reading every tree
// page through the file rather than the mapping: a walk over the whole file
// then neither grows the process's resident memory nor makes the system read
// in the pages around each one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "store/file.h"
#include "store/layout.h"

namespace zova::store::detail {

// Marks the pages [id, id + overflow] as used, refusing a page used twice.
Status claimPages(std::vector<bool>& used, Pgid id, std::uint64_t overflow);

// Every page below meta's high-water mark that its trees reach, and the meta
// pages. Pages at or past `readable` lie outside the file. carryOn is asked
// before each page; false ends the walk with kClosed. Damage gives a
// kInvalid error.
Result<std::vector<bool>> reachablePages(File& file, const Meta& meta, std::uint32_t pageSize, Pgid readable,
                                         const std::function<bool()>& carryOn);

}  // namespace zova::store::detail
