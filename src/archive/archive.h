// The archive: the remembered identity, each scope's invoice list with the
// time of its last refresh, and the invoices' original files, kept in the
// store file. Every operation is exactly one store transaction and nothing is
// kept in memory between operations, so an Archive may be used from several
// threads at once.
//
// The buckets of the store file (keys from keys.h; "-> " a plain value):
//
//   root
//   +-- "current"                 bucket, made by activate
//   |   +-- "current"             -> the remembered Identity's JSON form
//   +-- "u<UID>/<account key>"    bucket of one scope (scopeKey), e.g. "u7/kho-12",
//       |                         made by replace
//       +-- "updated"             -> the time of the last replace, RFC 3339 UTC
//       |                            with whole seconds, e.g. "2025-03-05T08:09:10Z"
//       +-- "rows"                bucket, made by replace
//       |   +-- "<ID>"            key: the invoice ID in decimal ASCII (rowKey)
//       |                         -> the Invoice's JSON form, HasXML always false
//       +-- "files"               bucket, made by the first saveOriginal
//           +-- <digest>          key: SHA-256 of the invoice's identity text, 32
//                                 raw bytes (originalKey)
//                                 -> the original file's bytes as downloaded
//
// Nothing else is written. Rows are replaced and deleted only by replace;
// originals are never deleted, and a row finds its original through its
// identity, so a file stays attached when the server renumbers the invoice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records.h"
#include "store/store.h"

namespace zova::archive {

inline constexpr std::string_view kNoInvoicesInArchive = "Chưa có hóa đơn trong kho.";
inline constexpr std::string_view kInvoiceNotInScope = "Hóa đơn không thuộc kho đang chọn.";
inline constexpr std::string_view kNoInvoiceList = "Chưa có danh sách hóa đơn.";
inline constexpr std::string_view kListChanged = "Danh sách đã thay đổi. Đồng bộ lại.";

struct Listing {
  std::vector<Invoice> rows;  // Date descending, then ID descending
  std::string updated;        // time of the scope's last replace, or empty
};

struct Document {
  Invoice row;
  std::optional<std::string> file;  // the stored original, if any
};

class Archive {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The store stays owned by the caller and must outlive the archive. The
  // clock gives the "updated" stamp of replace.
  explicit Archive(store::DB& db, Clock clock = std::chrono::system_clock::now);

  // The remembered identity; the empty identity when none was ever stored.
  // Creates nothing.
  Result<Identity> current();

  // Remembers the identity (the empty one at sign-out).
  Status activate(const Identity& id);

  // The scope's rows of the kind ("" for both) dated from..to inclusive,
  // with HasXML worked out from the stored originals. Only the rows returned
  // are decoded in full (see README: rows in the writer's form are judged by
  // their head); a row that does not decode fails the listing.
  Result<Listing> list(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to);

  // The same listing written straight into `w` as one JSON array, each row
  // exactly as writeJSON writes it, without a record of each row in
  // between; gives the scope's "updated" stamp (empty when none). `room` is
  // told the array's size in bytes before anything is written, so the
  // caller can make room for the whole answer once.
  Result<std::string> writeList(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to,
                                json::Writer& w, const std::function<void(std::size_t)>& room);

  // One row of the scope with its original file.
  Result<Document> document(const Scope& scope, std::int64_t id);

  // Stores the server's complete list for the kind and range: writes every
  // given row, deletes stored rows of that kind in the range that the list
  // lacks, stamps "updated". Originals are never deleted.
  Status replace(const Scope& scope, std::string_view kind, std::string_view from, std::string_view to,
                 const std::vector<Invoice>& rows);

  // Stores an invoice's original after checking that it holds the invoice's
  // XML and that the stored row still has the invoice's identity.
  Status saveOriginal(const Scope& scope, const Invoice& invoice, std::string_view bytes);

 private:
  store::DB& db_;
  Clock clock_;
};

}  // namespace zova::archive
