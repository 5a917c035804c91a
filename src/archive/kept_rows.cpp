#include "archive/kept_rows.h"

#include <algorithm>

#include "archive/row_head.h"
#include "core/records_json.h"

namespace zova::archive {

Result<std::vector<KeptRow>> keptRows(const store::Bucket& rows, const RowFilter& filter) {
  std::vector<KeptRow> kept;
  Status walked = rows.forEach([&](std::string_view, std::optional<std::string_view> value) -> Status {
    // A nested bucket in a row's place has no text and fails to decode.
    std::string_view bytes = value.value_or(std::string_view{});
    if (std::optional<RowHead> head = readRowHead(bytes)) {
      if (filter.keeps(head->kind, head->date)) kept.push_back(KeptRow{head->date, head->id, bytes, nullptr});
      return {};
    }
    auto row = std::make_unique<Invoice>();
    if (Status decoded = decodeInto(bytes, *row); !decoded) return decoded;
    if (filter.keeps(*row)) kept.push_back(KeptRow{row->Date, row->ID, bytes, std::move(row)});
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  return kept;
}

bool newerFirst(std::string_view dateA, std::int64_t idA, std::string_view dateB, std::int64_t idB) {
  if (int c = dateA.compare(dateB); c != 0) return c > 0;
  return idA > idB;
}

void sortNewestFirst(std::vector<KeptRow>& kept) {
  std::sort(kept.begin(), kept.end(),
            [](const KeptRow& a, const KeptRow& b) { return newerFirst(a.date, a.id, b.date, b.id); });
}

}  // namespace zova::archive
