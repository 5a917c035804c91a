// Invoice XML documents and the rows they match, for the inspection's,
// archive's, app's and export's tests and the inspection and sync benchmarks.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace zova::testing {

struct InvoiceDoc {
  std::string number = "0000457";
  std::string series = "C25TAB";
  std::string templateNo = "1";
  std::string date = "2025-03-01";
  std::string seller = "0101234567-001";
  std::string buyer = "0309876543";
  bool withLineList = true;  // false: no DSHHDVu element at all
  std::vector<Line> lines;
  std::string prefix;  // element prefix bound to a namespace, e.g. "inv"
};

// The DLHDon element alone.
std::string dlhdonElement(const InvoiceDoc& doc);
// A whole document: XML declaration (with `encoding` when not empty), the
// HDon root holding DLHDon and a signature-like sibling.
std::string invoiceDocument(const InvoiceDoc& doc, const std::string& encoding = "");

// The purchase row that the default InvoiceDoc matches.
Invoice matchingRow();
// Two goods lines with Vietnamese text, blanks and an escaped character.
std::vector<Line> sampleLines();

}  // namespace zova::testing
