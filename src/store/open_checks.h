// Reading an existing file (or initialising an empty one) into the state of
// an open store: page size, the meta in effect, the mapping and the free
// pages.
#pragma once

#include "store/db_state.h"
#include "store/store.h"

namespace zova::store::detail {

// Fills state (whose file is open and locked), initialising a file that
// holds no data. needsFreelist is set when the file records no freelist, or
// one that lists a page in use, a meta page or a page twice: the free pages
// were then rebuilt from what the trees reach, and a freelist must be
// committed at once.
Status load(DBState& state, const Options& options, bool& needsFreelist);

}  // namespace zova::store::detail
