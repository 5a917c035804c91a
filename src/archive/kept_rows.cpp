#include "archive/kept_rows.h"

#include <algorithm>

#include "archive/row_head.h"
#include "core/records_json.h"

namespace zova::archive {

// Walked with a cursor: damage met on the way ends the walk early and fails
// the whole transaction, so a listing never stands on part of the rows.
Result<std::vector<KeptRow>> keptRows(const store::Bucket& rows, const RowFilter& filter) {
  std::vector<KeptRow> kept;
  store::Cursor cursor = rows.cursor();
  for (auto entry = cursor.first(); entry; entry = cursor.next()) {
    // A nested bucket in a row's place has no text and fails to decode.
    std::string_view bytes = entry->value.value_or(std::string_view{});
    if (std::optional<RowHead> head = readRowHead(bytes)) {
      if (filter.keeps(head->kind, head->date)) kept.push_back(KeptRow{head->date, head->id, bytes, nullptr});
      continue;
    }
    auto row = std::make_unique<Invoice>();
    if (Status decoded = decodeInto(bytes, *row); !decoded) return fail(decoded.error());
    if (filter.keeps(*row)) kept.push_back(KeptRow{row->Date, row->ID, bytes, std::move(row)});
  }
  return kept;
}

bool newerFirst(std::string_view dateA, std::int64_t idA, std::string_view dateB, std::int64_t idB) {
  if (int c = dateA.compare(dateB); c != 0) return c > 0;
  return idA > idB;
}

namespace {

// A kept row's place in the order: the first 16 bytes of its date read
// big-endian and padded with zeros, so most comparisons are of integers.
// Two dates of at most 16 bytes whose prefixes are equal differ only in
// length (the shorter is a prefix of the longer); longer dates with equal
// prefixes are compared in full.
struct SortKey {
  std::uint64_t high = 0, low = 0;
  std::int64_t id = 0;
  std::size_t date = 0;  // the date's length
  std::size_t row = 0;   // index into the kept rows
};

std::uint64_t bigEndianPrefix(std::string_view bytes, std::size_t from) {
  std::uint64_t word = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    word = (word << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
  }
  return word;
}

SortKey sortKeyOf(const KeptRow& row, std::size_t index) {
  return SortKey{bigEndianPrefix(row.date, 0), bigEndianPrefix(row.date, 8), row.id, row.date.size(), index};
}

}  // namespace

void sortNewestFirst(std::vector<KeptRow>& kept) {
  std::vector<SortKey> keys;
  keys.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keys.push_back(sortKeyOf(kept[i], i));
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high > b.high;
    if (a.low != b.low) return a.low > b.low;
    if (a.date <= 16 && b.date <= 16) {
      if (a.date != b.date) return a.date > b.date;
      return a.id > b.id;
    }
    return newerFirst(kept[a.row].date, a.id, kept[b.row].date, b.id);
  });
  std::vector<KeptRow> sorted;
  sorted.reserve(kept.size());
  for (const SortKey& key : keys) sorted.push_back(std::move(kept[key.row]));
  kept = std::move(sorted);
}

}  // namespace zova::archive
