/*
 * Reads one invoice XML through reading events: readXMLDocument feeds start, end and text events
 * to InvoiceCollector. The collector ignores everything until the first DLHDon element. Below it,
 * the collector tracks the path of open element names and copies the text of known fields into an
 * InvoiceXML. When DLHDon closes, it checks the collected fields against the row with matchesXML.
 * readInvoiceXML accepts a document only if the whole read succeeds and that check passed.
 */
#include "inspect/invoice_xml.h"

#include <initializer_list>

#include "core/text.h"
#include "core/unicode.h"
#include "core/vat.h"
#include "inspect/xml_reader.h"

namespace zova::inspect {
namespace {

using inspect::XmlEvents;

// The sizes are compared first, so a path that is deeper or shallower than `want` never matches,
// even when it shares a prefix.
bool pathIs(const std::vector<std::string>& path, std::initializer_list<std::string_view> want) {
  if (path.size() != want.size()) return false;
  std::size_t i = 0;
  for (std::string_view name : want) {
    if (path[i++] != name) return false;
  }
  return true;
}

// Collects the first DLHDon element into an InvoiceXML; when that element
// closes, stops the reading unless it matches the row.
class InvoiceCollector : public XmlEvents {
 public:
  explicit InvoiceCollector(const Invoice& row) : row_(row) {}

  // depth_ counts every open element, including those before DLHDon and after it closes. path_ and
  // capture follow only the descendants of DLHDon, and DLHDon itself is not added to path_.
  bool startElement(std::string_view name) override {
    ++depth_;
    if (!found_) {
      if (name == "DLHDon") {
        found_ = true;
        rootDepth_ = depth_;
      }
      return true;
    }
    if (closed_) return true;
    path_.emplace_back(name);
    // Text is captured only at the field's own depth. So <SHDon>12<x>9</x>3</SHDon> gives "123",
    // and the text of the nested child is left out.
    if (std::string* field = fieldAtPath()) {
      field->clear();  // a repeated element: the last one counts
      capture_ = field;
      captureDepth_ = depth_;
    }
    return true;
  }

  bool endElement() override {
    // The post-decrement keeps the depth of the element that is closing, which is what gets
    // compared with rootDepth_ and captureDepth_.
    int depth = depth_--;
    if (!found_ || closed_) return true;
    if (depth == rootDepth_) {
      closed_ = true;
      // The result is kept in matched_, because readInvoiceXML checks it separately from the
      // result of the reading.
      return matched_ = matchesXML(xml_, row_);
    }
    path_.pop_back();
    if (depth == captureDepth_) {
      capture_ = nullptr;
      captureDepth_ = 0;
    }
    return true;
  }

  bool text(std::string_view data) override {
    if (capture_ && depth_ == captureDepth_) capture_->append(data);
    return true;
  }

  bool matched() const { return matched_; }
  std::vector<Line>& lines() { return xml_.Lines; }

 private:
  // The field that an element at the current path fills; opens a new line
  // at each HHDVu.
  std::string* fieldAtPath() {
    if (path_.size() == 2 && path_[0] == "TTChung") {
      const std::string& n = path_[1];
      if (n == "SHDon") return &xml_.Number;
      if (n == "KHHDon") return &xml_.Series;
      if (n == "KHMSHDon") return &xml_.Template;
      if (n == "NLap") return &xml_.Date;
      return nullptr;
    }
    if (pathIs(path_, {"NDHDon", "NBan", "MST"})) return &xml_.Seller;
    if (pathIs(path_, {"NDHDon", "NMua", "MST"})) return &xml_.Buyer;
    // HHDVu only opens a new line and does not capture its own text. Its child fields, at path
    // length four, fill Lines.back(). That line always exists, because the HHDVu start event comes
    // before its children.
    if (pathIs(path_, {"NDHDon", "DSHHDVu", "HHDVu"})) {
      xml_.Lines.emplace_back();
      return nullptr;
    }
    if (path_.size() == 4 && path_[0] == "NDHDon" && path_[1] == "DSHHDVu" && path_[2] == "HHDVu") {
      return lineField(xml_.Lines.back(), path_[3]);
    }
    return nullptr;
  }

  static std::string* lineField(Line& line, std::string_view name) {
    if (name == "THHDVu") return &line.Name;
    if (name == "DVTinh") return &line.Unit;
    if (name == "SLuong") return &line.Qty;
    if (name == "DGia") return &line.Price;
    if (name == "ThTien") return &line.Amount;
    if (name == "TSuat") return &line.Rate;
    return nullptr;
  }

  // A reference: the collector must not outlive the row it was built with.
  const Invoice& row_;
  InvoiceXML xml_;
  int depth_ = 0;
  int rootDepth_ = 0;
  bool found_ = false;
  bool closed_ = false;
  bool matched_ = false;
  std::vector<std::string> path_;  // names below DLHDon down to the open element
  std::string* capture_ = nullptr;
  int captureDepth_ = 0;
};

}  // namespace

// A default XMLReading has matched false and no lines. It is returned both when the document is
// not well-formed and when DLHDon does not match.
XMLReading readInvoiceXML(std::string_view bytes, const Invoice& row) {
  InvoiceCollector collector(row);
  if (!inspect::readXMLDocument(bytes, collector) || !collector.matched()) return {};
  return XMLReading{std::move(collector.lines()), true};
}

bool matchesXML(const InvoiceXML& xml, const Invoice& row) {
  // The empty test is made on the raw text. "0000123" in the XML matches a row number of "123". An
  // XML number of "000" is not empty, and it compares as "".
  if (xml.Number.empty() || invoiceNumber(xml.Number) != invoiceNumber(row.Number)) return false;
  // Only the XML side is trimmed, and the comparison then ignores case.
  if (!equalFold(trimSpace(xml.Series), row.Series)) return false;
  if (!equalFold(trimSpace(xml.Template), row.Template)) return false;
  if (vat(xml.Seller) != vat(row.Seller)) return false;
  if (row.Kind == "purchase" && vat(xml.Buyer) != vat(row.Buyer)) return false;
  // Only the first ten characters of the XML date count, so a time written after them does not
  // matter. The row date must be exactly ten characters long.
  return xml.Date.size() >= 10 && row.Date.size() == 10 && std::string_view(xml.Date).substr(0, 10) == row.Date;
}

// Spaces are trimmed before the zeros are stripped, so " 007 " gives "7". Only the character '0'
// is removed.
std::string invoiceNumber(std::string_view number) {
  std::string_view n = trimSpace(number);
  while (!n.empty() && n.front() == '0') n.remove_prefix(1);
  return std::string(n);
}

}  // namespace zova::inspect
