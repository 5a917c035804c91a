// Reading an invoice XML document of the tax authority's e-invoice format and
// matching it against an invoice row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace zova::inspect {

// The parsed view of one invoice XML document: the texts found under its
// first DLHDon element, each exactly as written.
struct InvoiceXML {
  std::string Number;       // TTChung/SHDon
  std::string Series;       // TTChung/KHHDon
  std::string Template;     // TTChung/KHMSHDon
  std::string Date;         // TTChung/NLap
  std::string Seller;       // NDHDon/NBan/MST
  std::string Buyer;        // NDHDon/NMua/MST
  std::vector<Line> Lines;  // NDHDon/DSHHDVu/HHDVu, in document order
};

struct XMLReading {
  std::vector<Line> lines;
  bool matched = false;
};

// Reads one XML document and says whether it is the original of `row`: its
// first DLHDon element matches the row and the whole document is well-formed.
XMLReading readInvoiceXML(std::string_view bytes, const Invoice& row);

// Whether a parsed document belongs to `row`: number, series, template,
// seller, buyer (purchase rows only) and date, tested in that order.
bool matchesXML(const InvoiceXML& xml, const Invoice& row);

// An invoice number's comparison form: trimmed, leading zeros removed
// ("000123" gives "123"; "0" and "000" give "").
std::string invoiceNumber(std::string_view number);

}  // namespace zova::inspect
