// Inspection of an invoice's original file (the invoice XML, or a zip that
// holds it) against the invoice row it should belong to. Touches neither the
// network nor the store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace zova::inspect {

inline constexpr std::string_view kBadOriginalSize = "Kích thước tệp hóa đơn không hợp lệ.";
inline constexpr std::string_view kNoMatchingXML =
    "Tệp nguồn chưa chứa XML hợp lệ khớp MST, ký hiệu, số và ngày của hóa đơn.";

struct Original {
  std::string kind;         // "xml": the file is the document; "zip": an entry is
  std::vector<Line> lines;  // the matching document's goods lines, maybe none
};

// Finds the XML of `row` in its original file. Fails with kBadOriginalSize
// for an empty file or one over 32 MiB, and with kNoMatchingXML when no
// well-formed document in it matches the row.
Result<Original> inspectOriginal(std::string_view bytes, const Invoice& row);

}  // namespace zova::inspect
