// Reading an existing file (or initialising an empty one) into the state of
// an open store: page size, the meta in effect and the mapping.
#pragma once

#include "store/db_state.h"
#include "store/store.h"

namespace zova::store::detail {

// Fills state (whose file is open and locked) from the metas alone,
// initialising a file that holds no data. The free pages are left to the
// freelist check.
Status load(DBState& state, const Options& options);

}  // namespace zova::store::detail
