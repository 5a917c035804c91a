// The rows a listing keeps, before they are read in full: judged by their
// head where the stored bytes allow, sorted newest first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "store/store.h"

namespace zova::archive {

// Which rows a listing keeps: of the kind ("" for both), dated from..to
// inclusive, compared byte by byte.
struct RowFilter {
  std::string_view kind;
  std::string_view from;
  std::string_view to;

  bool keeps(std::string_view rowKind, std::string_view date) const {
    return (kind.empty() || rowKind == kind) && date >= from && date <= to;
  }
  bool keeps(const Invoice& row) const { return keeps(row.Kind, row.Date); }
};

// A row a listing keeps: its sort key, its stored bytes (valid for the
// transaction) and, for a row not in the writer's form, the row read in
// full (the date then views into it).
struct KeptRow {
  std::string_view date;
  std::int64_t id = 0;
  std::string_view bytes;
  std::unique_ptr<Invoice> decoded;
};

// The rows the filter keeps. A row in the writer's form is judged by its
// head alone; any other is decoded in full first, and one that does not
// decode fails the listing.
Result<std::vector<KeptRow>> keptRows(const store::Bucket& rows, const RowFilter& filter);

// Date descending, then ID descending.
bool newerFirst(std::string_view dateA, std::int64_t idA, std::string_view dateB, std::int64_t idB);
void sortNewestFirst(std::vector<KeptRow>& kept);

}  // namespace zova::archive
