#include "archive/listing_json.h"

#include <algorithm>
#include <string>

#include "archive/keys.h"
#include "archive/original_index.h"
#include "archive/row_head.h"
#include "core/records_json.h"

namespace zova::archive {
namespace {

// How one kept row is written: its stored bytes up to the HasXML value, or
// (for a row read in full) its whole JSON form.
struct ListedRow {
  std::string_view beforeHasXML;
  bool hasXML = false;
  std::string json;  // only for a row read in full

  std::size_t size() const { return json.empty() ? beforeHasXML.size() + (hasXML ? 5 : 6) : json.size(); }
};

// Reads each kept row as far as its answer needs. A row whose head read
// otherwise than its full decoding (a member given twice) is judged again:
// dropped when the filter no longer keeps it, and the order made again
// when its key changed.
Status readKept(std::vector<KeptRow>& kept, const RowFilter& filter, OriginalIndex& originals,
                std::vector<ListedRow>& listed) {
  listed.resize(kept.size());
  bool judgeAgain = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    KeptRow& row = kept[i];
    if (!row.decoded) {
      if (std::optional<WrittenRow> asIs = readWrittenAsIs(row.bytes)) {
        listed[i].beforeHasXML = asIs->beforeHasXML;
        listed[i].hasXML = originals.holds(originalKey(asIs->identity()));
        continue;
      }
      row.decoded = std::make_unique<Invoice>();
      if (Status decoded = decodeInto(row.bytes, *row.decoded); !decoded) return decoded;
      judgeAgain =
          judgeAgain || !filter.keeps(*row.decoded) || row.decoded->Date != row.date || row.decoded->ID != row.id;
      row.date = row.decoded->Date;
      row.id = row.decoded->ID;
    }
    row.decoded->HasXML = originals.holds(originalKey(*row.decoded));
    listed[i].json = toJSON(*row.decoded);
  }
  if (!judgeAgain) return {};
  // Rare: filter and sort again through an index, moving the written forms.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].decoded || filter.keeps(*kept[i].decoded)) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return newerFirst(kept[a].date, kept[a].id, kept[b].date, kept[b].id);
  });
  std::vector<ListedRow> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(listed[i]));
  listed = std::move(sorted);
  return {};
}

}  // namespace

Status writeListing(std::vector<KeptRow>& kept, const RowFilter& filter, const store::Bucket* files, json::Writer& w,
                    const std::function<void(std::size_t)>& room) {
  Result<OriginalIndex> originals = OriginalIndex::of(files, kept.size());
  if (!originals) return fail(originals.error());
  std::vector<ListedRow> listed;
  if (Status read = readKept(kept, filter, *originals, listed); !read) return read;

  std::size_t bytes = 2 + (listed.empty() ? 0 : listed.size() - 1);  // [] and the commas
  for (const ListedRow& row : listed) bytes += row.size();
  room(bytes);
  w.beginArray();
  for (const ListedRow& row : listed) {
    if (!row.json.empty()) {
      w.raw(row.json);
      continue;
    }
    w.raw(row.beforeHasXML);
    w.out() += row.hasXML ? "true}" : "false}";
  }
  w.endArray();
  return {};
}

}  // namespace zova::archive
