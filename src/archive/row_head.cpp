#include "archive/row_head.h"

#include "core/text.h"

namespace zova::archive {
namespace {

// Reads the bytes of `s` at the front of `in` and moves past them.
bool take(std::string_view& in, std::string_view s) {
  if (!in.starts_with(s)) return false;
  in.remove_prefix(s.size());
  return true;
}

// A JSON integer as the writer gives it: an optional minus sign, then "0"
// or digits without a leading zero.
std::optional<std::int64_t> takeInteger(std::string_view& in) {
  std::size_t n = in.starts_with('-') ? 1 : 0;
  std::size_t first = n;
  while (n < in.size() && in[n] >= '0' && in[n] <= '9') ++n;
  if (n == first || (in[first] == '0' && n > first + 1)) return std::nullopt;
  auto value = parseInt64(in.substr(0, n));
  if (value) in.remove_prefix(n);
  return value;
}

// The rest of a string literal whose opening quote was taken, as it stands
// when it holds no escape and no control character.
std::optional<std::string_view> takePlainText(std::string_view& in) {
  for (std::size_t n = 0; n < in.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(in[n]);
    if (c == '"') {
      std::string_view text = in.substr(0, n);
      in.remove_prefix(n + 1);
      return text;
    }
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

// ,"<name>":"<plain text>" into `out`.
bool takeText(std::string_view& in, std::string_view member, std::string& out) {
  if (!take(in, member)) return false;
  auto text = takePlainText(in);
  if (!text) return false;
  out.assign(*text);
  return true;
}

}  // namespace

std::optional<RowHead> readRowHead(std::string_view row) {
  RowHead head;
  if (!take(row, R"({"ID":)")) return std::nullopt;
  auto id = takeInteger(row);
  if (!id || !take(row, R"(,"Kind":")")) return std::nullopt;
  auto kind = takePlainText(row);
  if (!kind || !take(row, R"(,"Date":")")) return std::nullopt;
  auto date = takePlainText(row);
  if (!date || !(row.starts_with(',') || row.starts_with('}'))) return std::nullopt;
  head.id = *id;
  head.kind = *kind;
  head.date = *date;
  return head;
}

}  // namespace zova::archive

namespace zova::archive {

bool readWritersForm(std::string_view row, Invoice& out) {
  if (!take(row, R"({"ID":)")) return false;
  auto id = takeInteger(row);
  if (!id) return false;
  out.ID = *id;
  // The text fields after ID, in the writer's order.
  const std::pair<std::string_view, std::string Invoice::*> texts[] = {
      {R"(,"Kind":")", &Invoice::Kind},         {R"(,"Date":")", &Invoice::Date},
      {R"(,"Number":")", &Invoice::Number},     {R"(,"Series":")", &Invoice::Series},
      {R"(,"Template":")", &Invoice::Template}, {R"(,"Seller":")", &Invoice::Seller},
      {R"(,"Buyer":")", &Invoice::Buyer},       {R"(,"Partner":")", &Invoice::Partner},
      {R"(,"PartyTax":")", &Invoice::PartyTax}, {R"(,"Currency":")", &Invoice::Currency},
      {R"(,"Before":")", &Invoice::Before},     {R"(,"Tax":")", &Invoice::Tax},
      {R"(,"Total":")", &Invoice::Total},       {R"(,"Status":")", &Invoice::Status},
      {R"(,"Code":")", &Invoice::Code},         {R"(,"Source":")", &Invoice::Source},
  };
  for (const auto& [member, field] : texts) {
    if (!takeText(row, member, out.*field)) return false;
  }
  if (take(row, R"(,"HasXML":false})")) {
    out.HasXML = false;
    return true;
  }
  if (take(row, R"(,"HasXML":true})")) {
    out.HasXML = true;
    return true;
  }
  return false;
}

}  // namespace zova::archive
