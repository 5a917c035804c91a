#include "archive/row_head.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/json.h"

namespace zova::archive {
namespace {

// Reads the bytes of `s` at the front of `in` and moves past them.
bool take(std::string_view& in, std::string_view s) {
  if (!in.starts_with(s)) return false;
  in.remove_prefix(s.size());
  return true;
}

// The same for a literal: its size is known when compiled, so the
// comparison needs no call (every listing reads the head of every row).
template <std::size_t N>
bool take(std::string_view& in, const char (&s)[N]) {
  constexpr std::size_t n = N - 1;
  if (in.size() < n || std::memcmp(in.data(), s, n) != 0) return false;
  in.remove_prefix(n);
  return true;
}

// A JSON integer as the writer gives it: an optional minus sign, then "0"
// or digits without a leading zero, within the range of an int64. Read by
// hand: every listing reads the ID of every stored row.
std::optional<std::int64_t> takeInteger(std::string_view& in) {
  bool negative = in.starts_with('-');
  std::size_t n = negative ? 1 : 0;
  const std::size_t first = n;
  std::uint64_t magnitude = 0;
  for (const std::size_t end = std::min(in.size(), first + 20); n < end; ++n) {
    const unsigned digit = static_cast<unsigned char>(in[n]) - unsigned{'0'};
    if (digit > 9) break;
    magnitude = magnitude * 10 + digit;
  }
  const std::size_t digits = n - first;
  if (digits == 0 || digits > 19 || (in[first] == '0' && digits > 1)) return std::nullopt;
  if (n < in.size() && in[n] >= '0' && in[n] <= '9') return std::nullopt;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(INT64_MAX);
  if (magnitude > kLargest + (negative ? 1 : 0)) return std::nullopt;
  in.remove_prefix(n);
  // The negation is done in unsigned arithmetic, so INT64_MIN needs no
  // signed overflow.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The bytes that end a plain text literal's run: its closing quote, or an
// escape or control character, which a plain literal never holds.
constexpr std::array<bool, 256> kRunEnds = [] {
  std::array<bool, 256> ends{};
  for (int c = 0; c < 0x20; ++c) ends[c] = true;
  ends['"'] = ends['\\'] = true;
  return ends;
}();

// The rest of a string literal whose opening quote was taken, as it stands
// when it holds no escape and no control character.
std::optional<std::string_view> takePlainText(std::string_view& in) {
  std::size_t n = 0;
  while (n < in.size() && !kRunEnds[static_cast<unsigned char>(in[n])]) ++n;
  if (n == in.size() || in[n] != '"') return std::nullopt;
  std::string_view text = in.substr(0, n);
  in.remove_prefix(n + 1);
  return text;
}

// The rest of a string literal whose opening quote was taken, when the
// writer would write its text back unchanged (see json::asIsLength).
std::optional<std::string_view> takeTextAsIs(std::string_view& in) {
  std::size_t n = json::asIsLength(in);
  if (n == in.size() || in[n] != '"') return std::nullopt;
  std::string_view text = in.substr(0, n);
  in.remove_prefix(n + 1);
  return text;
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
namespace {

// The text members after ID, in the writer's order: where each lands in a
// WrittenRow and in an Invoice.
struct TextMember {
  std::string_view opening;  // ,"<name>":"
  std::string_view WrittenRow::*view;
  std::string Invoice::*field;
};

constexpr TextMember kTextMembers[] = {
    {R"(,"Kind":")", &WrittenRow::Kind, &Invoice::Kind},
    {R"(,"Date":")", &WrittenRow::Date, &Invoice::Date},
    {R"(,"Number":")", &WrittenRow::Number, &Invoice::Number},
    {R"(,"Series":")", &WrittenRow::Series, &Invoice::Series},
    {R"(,"Template":")", &WrittenRow::Template, &Invoice::Template},
    {R"(,"Seller":")", &WrittenRow::Seller, &Invoice::Seller},
    {R"(,"Buyer":")", &WrittenRow::Buyer, &Invoice::Buyer},
    {R"(,"Partner":")", &WrittenRow::Partner, &Invoice::Partner},
    {R"(,"PartyTax":")", &WrittenRow::PartyTax, &Invoice::PartyTax},
    {R"(,"Currency":")", &WrittenRow::Currency, &Invoice::Currency},
    {R"(,"Before":")", &WrittenRow::Before, &Invoice::Before},
    {R"(,"Tax":")", &WrittenRow::Tax, &Invoice::Tax},
    {R"(,"Total":")", &WrittenRow::Total, &Invoice::Total},
    {R"(,"Status":")", &WrittenRow::Status, &Invoice::Status},
    {R"(,"Code":")", &WrittenRow::Code, &Invoice::Code},
    {R"(,"Source":")", &WrittenRow::Source, &Invoice::Source},
};

using TakeText = std::optional<std::string_view> (*)(std::string_view&);

// A whole row in the writer's form, each text read by `takeText` as it
// stands in the bytes; `idText` is the ID's own bytes.
std::optional<WrittenRow> scanWritersForm(std::string_view row, TakeText takeText, std::string_view& idText) {
  WrittenRow out;
  const char* start = row.data();
  if (!take(row, R"({"ID":)")) return std::nullopt;
  const char* idStart = row.data();
  auto id = takeInteger(row);
  if (!id) return std::nullopt;
  out.id = *id;
  idText = std::string_view(idStart, static_cast<std::size_t>(row.data() - idStart));
  for (const TextMember& member : kTextMembers) {
    if (!take(row, member.opening)) return std::nullopt;
    auto text = takeText(row);
    if (!text) return std::nullopt;
    out.*member.view = *text;
  }
  if (!take(row, R"(,"HasXML":)")) return std::nullopt;
  out.beforeHasXML = std::string_view(start, static_cast<std::size_t>(row.data() - start));
  if (row == "false}") return out;
  if (row != "true}") return std::nullopt;
  out.hasXML = true;
  return out;
}

}  // namespace

bool readWritersForm(std::string_view row, Invoice& out) {
  std::string_view idText;
  std::optional<WrittenRow> read = scanWritersForm(row, takePlainText, idText);
  if (!read) return false;
  out.ID = read->id;
  for (const TextMember& member : kTextMembers) out.*member.field = *read.*member.view;
  out.HasXML = read->hasXML;
  return true;
}

std::optional<WrittenRow> readWrittenAsIs(std::string_view row) {
  std::string_view idText;
  std::optional<WrittenRow> read = scanWritersForm(row, takeTextAsIs, idText);
  if (!read || idText == "-0") return std::nullopt;  // the writer gives 0
  return read;
}

}  // namespace zova::archive
