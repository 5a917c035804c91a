/*
 * Builds invoice XML as plain text for tests. A small Builder appends tags, adds an optional
 * prefix to each name and escapes leaf text. dlhdonElement lays out the fixed DLHDon tree from an
 * InvoiceDoc, and invoiceDocument wraps it in an XML declaration, an HDon root and a DSCKS
 * sibling. matchingRow and sampleLines give the row and the goods lines that tests pair with these
 * documents.
 */
#include "support/invoice_fixture.h"

#include "support/sample_invoice.h"

namespace zova::testing {
namespace {

// Replaces only &, < and >, which is enough for element text; quotes are left as they are, and
// leaf is the only caller.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

class Builder {
 public:
  // A prefix "inv" becomes "inv:", so open("DLHDon") writes "<inv:DLHDon>", while an empty prefix
  // writes bare names. Every method returns *this for chaining. attrs is pasted as given, so it
  // must start with a space.
  explicit Builder(std::string prefix) : prefix_(prefix.empty() ? "" : prefix + ":") {}
  Builder& open(const std::string& name, const std::string& attrs = "") {
    out_ += "<" + prefix_ + name + attrs + ">";
    return *this;
  }
  Builder& close(const std::string& name) {
    out_ += "</" + prefix_ + name + ">";
    return *this;
  }
  Builder& leaf(const std::string& name, const std::string& text) { return open(name).raw(escape(text)).close(name); }
  Builder& raw(const std::string& s) {
    out_ += s;
    return *this;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string prefix_;
  std::string out_;
};

}  // namespace

std::string dlhdonElement(const InvoiceDoc& d) {
  Builder b(d.prefix);
  // Only the root declares the namespace, yet every element the Builder writes, nested ones
  // included, carries the prefix.
  std::string ns = d.prefix.empty() ? "" : " xmlns:" + d.prefix + "=\"urn:test:hoadon\"";
  b.open("DLHDon", ns + " Id=\"data\"");
  b.open("TTChung").leaf("PBan", "2.1.0").leaf("THDon", "HÓA ĐƠN GIÁ TRỊ GIA TĂNG");
  b.leaf("KHMSHDon", d.templateNo).leaf("KHHDon", d.series).leaf("SHDon", d.number).leaf("NLap", d.date);
  b.close("TTChung");
  b.open("NDHDon");
  b.open("NBan").leaf("Ten", "Công ty Bán").leaf("MST", d.seller).close("NBan");
  b.open("NMua").leaf("Ten", "Công ty Mua").leaf("MST", d.buyer).close("NMua");
  if (d.withLineList) {
    b.open("DSHHDVu");
    int n = 0;
    for (const Line& l : d.lines) {
      // STT numbers the lines from 1 in list order.
      b.open("HHDVu").leaf("TChat", "1").leaf("STT", std::to_string(++n));
      b.leaf("THHDVu", l.Name).leaf("DVTinh", l.Unit).leaf("SLuong", l.Qty).leaf("DGia", l.Price);
      b.leaf("TLCKhau", "0").leaf("ThTien", l.Amount).leaf("TSuat", l.Rate).close("HHDVu");
    }
    b.close("DSHHDVu");
  }
  // TgTCThue is always "1000", whatever the lines add up to.
  b.open("TToan").leaf("TgTCThue", "1000").close("TToan");
  b.close("NDHDon");
  b.close("DLHDon");
  return b.take();
}

std::string invoiceDocument(const InvoiceDoc& doc, const std::string& encoding) {
  std::string out = "<?xml version=\"1.0\"";
  if (!encoding.empty()) out += " encoding=\"" + encoding + "\"";
  // HDon and the signature-like DSCKS are written outside the Builder, so they never take the
  // prefix.
  out += "?>\n<HDon>" + dlhdonElement(doc) + "<DSCKS><NBan>sig</NBan></DSCKS></HDon>\n";
  return out;
}

// The row's number "457" and seller "0101234567001" are written in other forms than InvoiceDoc's
// defaults "0000457" and "0101234567-001".
Invoice matchingRow() {
  return sampleInvoice({.id = 41,
                        .kind = "purchase",
                        .date = "2025-03-01",
                        .number = "457",
                        .series = "C25TAB",
                        .templateNo = "1",
                        .seller = "0101234567001",
                        .buyer = "0309876543",
                        .partner = "Công ty Bán"});
}

std::vector<Line> sampleLines() {
  // The second name has blanks at both ends and an "&", which escape writes as "&amp;".
  return {
      Line{"Gạo tẻ loại 1", "kg", "10", "25000", "250000", "5%"},
      Line{" Dịch vụ vận chuyển & bốc xếp ", "chuyến", "1.5", "100000.50", "150000.75", "KCT"},
  };
}

}  // namespace zova::testing
