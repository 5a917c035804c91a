#include "archive/archive.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "archive/keys.h"
#include "archive/timestamp.h"
#include "core/records_json.h"
#include "inspect/inspect.h"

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
  return decodeInto(value.value_or(std::string_view{}), out);
}

bool inRange(const Invoice& row, std::string_view from, std::string_view to) {
  return std::string_view(row.Date) >= from && std::string_view(row.Date) <= to;
}

// Digests are uniformly spread already: their first bytes are the hash.
struct DigestHash {
  std::size_t operator()(std::string_view key) const noexcept {
    if (key.size() < sizeof(std::size_t)) return std::hash<std::string_view>{}(key);
    std::size_t h;
    std::memcpy(&h, key.data(), sizeof h);
    return h;
  }
};
using FileKeys = std::unordered_set<std::string_view, DigestHash>;

// The keys of the stored originals, as views valid for the transaction:
// one walk instead of a tree lookup per listed row.
Status collectFileKeys(const store::Bucket* files, FileKeys& keys) {
  if (!files) return {};
  return files->forEach([&](std::string_view key, std::optional<std::string_view>) -> Status {
    keys.insert(key);
    return {};
  });
}

// Date descending, then ID descending. Sorts small keys side by side (rows
// are large, a listing may hold tens of thousands), then moves the rows into
// place along the permutation's cycles, without a second array of rows.
void sortNewestFirst(std::vector<Invoice>& rows) {
  struct Key {
    std::string date;
    std::int64_t id;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.push_back(Key{rows[i].Date, rows[i].ID, i});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (int c = a.date.compare(b.date); c != 0) return c > 0;
    return a.id > b.id;
  });
  std::vector<std::size_t> order(rows.size());  // position i receives rows[order[i]]
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Invoice held = std::move(rows[start]);
    std::size_t at = start;
    while (order[at] != start) {
      std::size_t from = order[at];
      rows[at] = std::move(rows[from]);
      order[at] = at;
      at = from;
    }
    rows[at] = std::move(held);
    order[at] = at;
  }
}

// The number of entries of a bucket, so a listing allocates its rows once.
std::size_t countEntries(const store::Bucket& bucket) {
  std::size_t n = 0;
  store::Cursor cursor = bucket.cursor();
  for (auto entry = cursor.first(); entry; entry = cursor.next()) ++n;
  return n;
}

}  // namespace

Archive::Archive(store::DB& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

Result<Identity> Archive::current() {
  Identity id;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* bucket = tx.bucket(kCurrent);
    std::optional<std::string_view> value = bucket ? bucket->get(kCurrent) : std::nullopt;
    if (!value) return {};
    return decodeInto(*value, id);
  });
  if (!st) return std::unexpected(st.error());
  return id;
}

Status Archive::activate(const Identity& id) {
  return db_.update([&](store::Tx& tx) -> Status {
    Result<store::Bucket*> bucket = tx.createBucketIfNotExists(kCurrent);
    if (!bucket) return std::unexpected(bucket.error());
    return storeJSON(**bucket, kCurrent, id);
  });
}

Result<Listing> Archive::list(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to) {
  Listing listing;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    if (!scopeBucket) return {};
    if (auto updated = scopeBucket->get(kUpdated)) listing.updated = std::string(*updated);
    store::Bucket* rows = scopeBucket->bucket(kRows);
    if (!rows) return {};
    FileKeys files;
    if (Status st = collectFileKeys(scopeBucket->bucket(kFiles), files); !st) return st;
    listing.rows.reserve(countEntries(*rows));
    return rows->forEach([&](std::string_view, std::optional<std::string_view> value) -> Status {
      // Decoded in place: rows are large and moving each costs.
      Invoice& row = listing.rows.emplace_back();
      if (Status decoded = decodeRow(value, row); !decoded) return decoded;
      if ((!kind.empty() && row.Kind != kind) || !inRange(row, from, to)) {
        listing.rows.pop_back();
        return {};
      }
      row.HasXML = !files.empty() && files.contains(originalKey(row));
      return {};
    });
  });
  if (!st) return std::unexpected(st.error());
  sortNewestFirst(listing.rows);
  return listing;
}

Result<Document> Archive::document(const Scope& scope, std::int64_t id) {
  Document doc;
  Status st = db_.view([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    store::Bucket* rows = scopeBucket ? scopeBucket->bucket(kRows) : nullptr;
    if (!rows) return fail(std::string(kNoInvoicesInArchive));
    std::optional<std::string_view> value = rows->get(rowKey(id));
    if (!value) return fail(std::string(kInvoiceNotInScope));
    if (Status decoded = decodeInto(*value, doc.row); !decoded) return decoded;
    if (store::Bucket* files = scopeBucket->bucket(kFiles)) {
      if (auto file = files->get(originalKey(doc.row))) doc.file = std::string(*file);
    }
    doc.row.HasXML = doc.file && !doc.file->empty();
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return doc;
}

Status Archive::replace(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to,
                        const std::vector<Invoice>& given) {
  return db_.update([&](store::Tx& tx) -> Status {
    Result<store::Bucket*> scopeBucket = tx.createBucketIfNotExists(scopeKey(scope));
    if (!scopeBucket) return std::unexpected(scopeBucket.error());
    Result<store::Bucket*> rows = (*scopeBucket)->createBucketIfNotExists(kRows);
    if (!rows) return std::unexpected(rows.error());

    std::unordered_set<std::int64_t> fetched;
    for (const Invoice& row : given) {
      fetched.insert(row.ID);
      Invoice stored = row;
      stored.HasXML = false;  // worked out from the originals on every read
      if (Status put = storeJSON(**rows, rowKey(row.ID), stored); !put) return put;
    }

    std::vector<std::string> stale;
    Status walked = (*rows)->forEach([&](std::string_view key, std::optional<std::string_view> value) -> Status {
      Invoice row;
      if (Status decoded = decodeRow(value, row); !decoded) return decoded;
      if (row.Kind == kind && inRange(row, from, to) && !fetched.contains(row.ID)) stale.emplace_back(key);
      return {};
    });
    if (!walked) return walked;
    for (const std::string& key : stale) {
      if (Status deleted = (*rows)->del(key); !deleted) return deleted;
    }
    return (*scopeBucket)->put(kUpdated, utcStamp(clock_()));
  });
}

Status Archive::saveOriginal(const Scope& scope, const Invoice& invoice, std::string_view bytes) {
  if (Result<inspect::Original> checked = inspect::inspectOriginal(bytes, invoice); !checked) {
    return std::unexpected(checked.error());
  }
  return db_.update([&](store::Tx& tx) -> Status {
    store::Bucket* scopeBucket = tx.bucket(scopeKey(scope));
    if (!scopeBucket) return fail(std::string(kNoInvoiceList));
    store::Bucket* rows = scopeBucket->bucket(kRows);
    std::optional<std::string_view> value = rows ? rows->get(rowKey(invoice.ID)) : std::nullopt;
    Invoice stored;
    if (!value || !decodeInto(*value, stored) || stored.identity() != invoice.identity()) {
      return fail(std::string(kListChanged));
    }
    Result<store::Bucket*> files = scopeBucket->createBucketIfNotExists(kFiles);
    if (!files) return std::unexpected(files.error());
    return (*files)->put(originalKey(invoice), bytes);
  });
}

}  // namespace zova::archive
