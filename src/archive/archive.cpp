/*
 * Implements the archive's operations, each as one store transaction. Reads run in view and writes
 * in update, and any error returned from the callback fails the operation. Listing collects
 * candidate rows by their heads, sorts them newest first, fully decodes only those kept, then
 * marks which ones have originals in the files bucket. Replace writes the given rows, deletes
 * stale rows of the same kind and date range, and then stamps the update time. saveOriginal checks
 * the file's content and that the stored row still matches, then stores the file under the
 * invoice's identity digest.
 */
#include "archive/archive.h"

#include <algorithm>
#include <unordered_set>

#include "archive/keys.h"
#include "archive/kept_rows.h"
#include "archive/listing_json.h"
#include "archive/original_index.h"
#include "archive/row_head.h"
#include "archive/timestamp.h"
#include "core/records_json.h"
#include "inspect/inspect.h"
#include "platform/large_pages.h"

namespace zova::archive {
namespace {

constexpr std::string_view kCurrent = "current";
constexpr std::string_view kRows = "rows";
constexpr std::string_view kFiles = "files";
constexpr std::string_view kUpdated = "updated";

template <class T>
Status storeJSON(store::Bucket& bucket, std::string_view key, const T& record) {
  return bucket.put(key, toJSON(record));
}

// A stored row; a nested bucket in its place has no text and fails to decode.
Status decodeRow(std::optional<std::string_view> value, Invoice& out) {
  // A missing value decodes from an empty view, so a nested bucket fails decoding instead of being
  // skipped.
  return decodeInto(value.value_or(std::string_view{}), out);
}

// Compares the Date text bytewise, inclusive at both ends.
bool inRange(const Invoice& row, std::string_view from, std::string_view to) {
  return std::string_view(row.Date) >= from && std::string_view(row.Date) <= to;
}

// Decodes the kept rows in their order, each in place. A head that read
// otherwise than the full decoder (a member given twice) is judged again by
// the decoded row.
Status decodeKept(std::vector<KeptRow>& kept, const RowFilter& filter, std::vector<Invoice>& out) {
  // A year's records take tens of megabytes, all written at once.
  out.reserve(kept.size());
  platform::preferLargePages(out.data(), out.capacity() * sizeof(Invoice));
  out.resize(kept.size());
  // Stays true while every decoded row agrees with its head's id and date and passes the filter.
  // In that case the head-based filter and sort already hold, and the rows are returned as they
  // are.
  bool headsHeld = true;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    Invoice& row = out[i];
    if (kept[i].decoded) {
      row = std::move(*kept[i].decoded);  // read in full already, judged by its fields
      continue;
    }
    // When readWritersForm fails, the row is reset and the general decoder decides; a failure
    // there fails the whole listing.
    if (!readWritersForm(kept[i].bytes, row)) {
      row = Invoice{};
      if (Status decoded = decodeInto(kept[i].bytes, row); !decoded) return decoded;
    }
    headsHeld = headsHeld && row.ID == kept[i].id && row.Date == kept[i].date && filter.keeps(row);
  }
  if (headsHeld) return {};
  // Some head misjudged its row, so the filter and sort are redone on the full fields.
  std::erase_if(out, [&](const Invoice& row) { return !filter.keeps(row); });
  std::sort(out.begin(), out.end(),
            [](const Invoice& a, const Invoice& b) { return newerFirst(a.Date, a.ID, b.Date, b.ID); });
  return {};
}

// HasXML of each listed row: whether "files" holds its digest.
Status markOriginals(const store::Bucket* files, std::vector<Invoice>& rows) {
  // Built from the files bucket, which may be null, together with the row count. Each row is then
  // looked up by originalKey.
  Result<OriginalIndex> originals = OriginalIndex::of(files, rows.size());
  if (!originals) return fail(originals.error());
  for (Invoice& row : rows) row.HasXML = originals->holds(originalKey(row));
  return {};
}

}  // namespace

Archive::Archive(store::DB& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

Result<Identity> Archive::current() {
  Identity id;
  // With no bucket or no value, id stays empty. Only a view transaction is used, so nothing is
  // created.
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* bucket = tx.bucket(kCurrent);
    std::optional<std::string_view> value = bucket ? bucket->get(kCurrent) : std::nullopt;
    if (!value) return {};
    return decodeInto(*value, id);
  });
  if (!st) return fail(st.error());
  return id;
}

Status Archive::activate(const Identity& id) {
  return db_.update([&](store::Tx& tx) -> Status {
    Result<store::Bucket*> bucket = tx.createBucketIfNotExists(kCurrent);
    if (!bucket) return fail(bucket.error());
    return storeJSON(**bucket, kCurrent, id);
  });
}

Result<Listing> Archive::list(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to) {
  Listing listing;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    // A scope that was never replaced gives an empty listing and no error.
    if (!scopeBucket) return {};
    if (auto updated = scopeBucket->get(kUpdated)) listing.updated = std::string(*updated);
    store::Bucket* rows = scopeBucket->bucket(kRows);
    if (!rows) return {};
    const RowFilter filter{kind, from, to};
    Result<std::vector<KeptRow>> kept = keptRows(*rows, filter);
    if (!kept) return fail(kept.error());
    sortNewestFirst(*kept);
    if (Status decoded = decodeKept(*kept, filter, listing.rows); !decoded) return decoded;
    return markOriginals(scopeBucket->bucket(kFiles), listing.rows);
  });
  if (!st) return fail(st.error());
  return listing;
}

Result<std::string> Archive::writeList(const Scope& scope, std::string_view kind, std::string_view from,
                                       std::string_view to, json::Writer& w,
                                       const std::function<void(std::size_t)>& room) {
  std::string updated;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    // Unlike list, a missing scope or rows bucket still writes a listing, from an empty kept set.
    store::Bucket* rows = scopeBucket ? scopeBucket->bucket(kRows) : nullptr;
    if (scopeBucket) {
      if (auto stamp = scopeBucket->get(kUpdated)) updated = std::string(*stamp);
    }
    const RowFilter filter{kind, from, to};
    std::vector<KeptRow> kept;
    if (rows) {
      Result<std::vector<KeptRow>> found = keptRows(*rows, filter);
      if (!found) return fail(found.error());
      kept = std::move(*found);
      sortNewestFirst(kept);
    }
    return writeListing(kept, filter, scopeBucket ? scopeBucket->bucket(kFiles) : nullptr, w, room);
  });
  if (!st) return fail(st.error());
  return updated;
}

Result<Document> Archive::document(const Scope& scope, std::int64_t id) {
  Document doc;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    store::Bucket* rows = scopeBucket ? scopeBucket->bucket(kRows) : nullptr;
    // Two distinct failures: the scope has no rows bucket at all, or it has no row with this ID.
    if (!rows) return fail(std::string(kNoInvoicesInArchive));
    std::optional<std::string_view> value = rows->get(rowKey(id));
    if (!value) return fail(std::string(kInvoiceNotInScope));
    if (Status decoded = decodeInto(*value, doc.row); !decoded) return decoded;
    if (store::Bucket* files = scopeBucket->bucket(kFiles)) {
      if (auto file = files->get(originalKey(doc.row))) doc.file = std::string(*file);
    }
    // An empty stored file counts as having no original.
    doc.row.HasXML = doc.file && !doc.file->empty();
    return {};
  });
  if (!st) return fail(st.error());
  return doc;
}

Status Archive::replace(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to,
                        const std::vector<Invoice>& given) {
  return db_.update([&](store::Tx& tx) -> Status {
    Result<store::Bucket*> scopeBucket = tx.createBucketIfNotExists(scopeKey(scope));
    if (!scopeBucket) return fail(scopeBucket.error());
    Result<store::Bucket*> rows = (*scopeBucket)->createBucketIfNotExists(kRows);
    if (!rows) return fail(rows.error());

    // Holds the IDs of the given rows, so the walk below can tell which stored rows the server no
    // longer lists.
    std::unordered_set<std::int64_t> fetched;
    for (const Invoice& row : given) {
      fetched.insert(row.ID);
      Invoice stored = row;
      stored.HasXML = false;  // worked out from the originals on every read
      if (Status put = storeJSON(**rows, rowKey(row.ID), stored); !put) return put;
    }

    // Keys are collected first and deleted only after forEach finishes, so the bucket is not
    // changed while it is being walked.
    std::vector<std::string> stale;
    Status walked = (*rows)->forEach([&](std::string_view key, std::optional<std::string_view> value) -> Status {
      Invoice row;
      // Any stored row that fails to decode aborts the whole replace.
      if (Status decoded = decodeRow(value, row); !decoded) return decoded;
      // Example: given IDs 5 and 7, a stored row 9 of the same kind dated inside the range is
      // deleted. Row 9 dated outside the range, or of another kind, stays.
      if (row.Kind == kind && inRange(row, from, to) && !fetched.contains(row.ID)) stale.emplace_back(key);
      return {};
    });
    if (!walked) return walked;
    for (const std::string& key : stale) {
      if (Status deleted = (*rows)->del(key); !deleted) return deleted;
    }
    // The update stamp is written last, in the same transaction, from the clock given to the
    // constructor.
    return (*scopeBucket)->put(kUpdated, utcStamp(clock_()));
  });
}

Status Archive::saveOriginal(const Scope& scope, const Invoice& invoice, std::string_view bytes) {
  // Inspection runs before any transaction opens, so a file that fails the check reaches no store
  // write.
  if (Result<inspect::Original> checked = inspect::inspectOriginal(bytes, invoice); !checked) {
    return fail(checked.error());
  }
  return db_.update([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    if (!scopeBucket) return fail(std::string(kNoInvoiceList));
    store::Bucket* rows = scopeBucket->bucket(kRows);
    std::optional<std::string_view> value = rows ? rows->get(rowKey(invoice.ID)) : std::nullopt;
    Invoice stored;
    // A missing row, a row that fails to decode, and a row whose identity changed since the list
    // was fetched all give the same list-changed failure.
    if (!value || !decodeInto(*value, stored) || stored.identity() != invoice.identity()) {
      return fail(std::string(kListChanged));
    }
    Result<store::Bucket*> files = scopeBucket->createBucketIfNotExists(kFiles);
    if (!files) return fail(files.error());
    // Keyed by originalKey of the invoice rather than its ID, so later reads of the row find the
    // file through that same key.
    return (*files)->put(originalKey(invoice), bytes);
  });
}

}  // namespace zova::archive
