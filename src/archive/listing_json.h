// A listing written straight as its JSON answer: a row whose stored bytes
// are exactly the writer's output for its fields is copied as it is, with
// only HasXML worked out; any other row is read in full and written anew.
// Either way each row comes out as writeJSON writes it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "archive/kept_rows.h"
#include "core/error.h"
#include "core/json.h"
#include "store/store.h"

namespace zova::archive {

// Writes the kept rows, sorted newest first, as one JSON array into `w`,
// with HasXML from `files` (null when the scope has none). `room` is told
// the array's exact size in bytes before anything is written.
Status writeListing(std::vector<KeptRow>& kept, const RowFilter& filter, const store::Bucket* files, json::Writer& w,
                    const std::function<void(std::size_t)>& room);

}  // namespace zova::archive
