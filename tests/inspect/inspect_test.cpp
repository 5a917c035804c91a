/*
 * Drives inspectOriginal over a table of whole files, each built from the fixture's invoice
 * document and then altered, and checks that every file either yields its kind ("xml" or "zip")
 * and the parsed lines or fails with one of two messages, the bad-size one or the no-match one.
 * Each Case holds a generator that the test body calls, so a large file is built only when its own
 * case runs. Smaller tests then pin the parts one at a time: invoiceNumber's comparison form,
 * matchesXML's field rules applied to one parsed header and the fixture row, and readInvoiceXML's
 * gathering of element text.
 */
#include "inspect/inspect.h"
#include "inspect/invoice_xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/invoice_fixture.h"
#include "support/zip_builder.h"

namespace zova::inspect {
namespace {

using testing::buildZip;
using testing::InvoiceDoc;
using testing::invoiceDocument;
using testing::matchingRow;
using testing::sampleLines;
using testing::ZipEntry;

// Copies of the two message constants, compared with error().text() in the parameterised test.
const std::string kNoMatch(kNoMatchingXML);
const std::string kBadSize(kBadOriginalSize);

// The fixture's default document with the fixture's sample lines; every ok case built from it
// expects sampleLines() back.
InvoiceDoc docWithLines() {
  InvoiceDoc d;
  d.lines = sampleLines();
  return d;
}

// Differs from the row in its number, "458", and in its single line, so a file built from it alone
// gives kNoMatch, as the NotMatching case shows.
InvoiceDoc otherInvoice() {
  InvoiceDoc d;
  d.number = "458";
  d.lines = {Line{"Không khớp", "cái", "1", "1", "1", "0%"}};
  return d;
}

// A matching document padded with a trailing comment to exactly `size` bytes.
std::string documentOfSize(std::size_t size) {
  std::string doc = invoiceDocument(docWithLines());
  doc += "<!--";
  // Once "<!--" is appended, doc.size() counts it, so the x padding plus the 3 bytes of "-->"
  // bring the total to exactly size; size must leave room for at least those 7 comment bytes
  // beyond the base document.
  doc.append(size - doc.size() - 3, 'x');
  doc += "-->";
  return doc;
}

// Ten entities, a to j, each but a made of ten references to the one before: a is 10 characters, b
// 100, and so on, so &j; stands for 10^10 characters; the case expects kNoMatch rather than a
// match on the expanded name.
std::string entityBomb() {
  std::string dtd = "<!DOCTYPE HDon [\n<!ENTITY a \"aaaaaaaaaa\">\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    dtd += "<!ENTITY " + std::string(1, c) + " \"";
    for (int i = 0; i < 10; ++i) dtd += "&" + std::string(1, static_cast<char>(c - 1)) + ";";
    dtd += "\">\n";
  }
  dtd += "]>\n";
  InvoiceDoc d;
  d.lines = {Line{"@", "kg", "1", "1", "1", "5%"}};
  std::string doc = invoiceDocument(d);
  // The placeholder '@' in the line name becomes the reference, and the DTD goes just before the
  // root's start tag.
  doc.replace(doc.find('@'), 1, "&j;");
  return doc.insert(doc.find("<HDon>"), dtd);
}

// The matching document with a DOCTYPE and a reference in the first line name.
std::string withDoctype(const std::string& doctype, const std::string& reference) {
  InvoiceDoc d;
  d.lines = {Line{"@", "kg", "1", "1", "1", "5%"}};
  std::string doc = invoiceDocument(d);
  // Same placeholder trick as entityBomb, so the reference sits in the first line's name, where
  // the expected Line of the ok case can see its value.
  doc.replace(doc.find('@'), 1, reference);
  return doc.insert(doc.find("<HDon>"), doctype + "\n");
}

// The outer document's own line list does not match; a second DLHDon that does match is inserted
// before <DSCKS>, and the case expects kNoMatch, so a later matching list does not stand in for
// the first.
std::string twoDLHDon() {
  std::string doc = invoiceDocument(otherInvoice());
  return doc.insert(doc.find("<DSCKS>"), testing::dlhdonElement(docWithLines()));
}

std::string truncatedAfterDLHDon() {
  std::string doc = invoiceDocument(docWithLines());
  // Adding 9, the length of "</DLHDon>", keeps that end tag and drops everything after it, so the
  // root element is never closed.
  return doc.substr(0, doc.find("</DLHDon>") + 9);
}

std::string windows1258Document() {
  InvoiceDoc d;
  // "Đơn giá" and "Gạo" (with a combining dot below) in windows-1258 bytes.
  d.lines = {Line{"\xD0\xF5n gi\xE1", "kg", "1", "1", "1", "5%"}, Line{"Ga\xF2o", "", "", "", "", ""}};
  // The expected second name keeps the combining mark as its own code point, bytes CC A3 in UTF-8,
  // after "Ga", rather than composing it into the letter.
  return invoiceDocument(d, "windows-1258");
}

// A document in `encoding` with one line named by `nameBytes`.
std::string encodedDocument(const std::string& encoding, const std::string& nameBytes) {
  InvoiceDoc d;
  d.lines = {Line{nameBytes, "kg", "1", "1", "1", "5%"}};
  return invoiceDocument(d, encoding);
}

std::string namespacedDocument() {
  InvoiceDoc d = docWithLines();
  d.prefix = "inv";
  // Elements carry the "inv" prefix; the expected lines are the plain sampleLines(), so neither
  // namespace changes what is read.
  std::string doc = invoiceDocument(d);
  // A default namespace on the root as well.
  return doc.replace(doc.find("<HDon>"), 6, "<HDon xmlns=\"http://example.invalid/hd\">");
}

// One XML entry plus count - 1 one-byte text entries, so count is the archive's total entry count:
// 128 passes, while 129 gives kNoMatch even though the first entry matches.
std::vector<ZipEntry> manyEntries(int count) {
  std::vector<ZipEntry> entries{{"hd.xml", invoiceDocument(docWithLines())}};
  for (int i = 1; i < count; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", "x"});
  return entries;
}

std::string badCRCZip(bool goodCopyAfter) {
  // The first entry gets 0x12345678u as its fourth field, which the ZipWrongChecksum cases treat
  // as a wrong checksum; with goodCopyAfter an intact copy follows, and that case expects its
  // match.
  std::vector<ZipEntry> entries{{"a.xml", invoiceDocument(docWithLines()), true, 0x12345678u}};
  if (goodCopyAfter) entries.push_back({"b.xml", invoiceDocument(docWithLines()), true});
  return buildZip(entries);
}

std::string damagedStreamZip() {
  std::string zip =
      buildZip({{"a.xml", invoiceDocument(docWithLines()), true}, {"b.xml", invoiceDocument(docWithLines())}});
  // Garble the middle of the first entry's deflate stream.
  for (std::size_t i = 60; i < 90; ++i) zip[i] = '\xFF';
  return zip;
}

// Entries whose declared sizes are checked before anything is read.
std::string declaredSizesZip(std::uint32_t firstDeclared, std::uint32_t secondDeclared) {
  // The first two entries hold a few bytes, so only their declared sizes, the fifth field, bring
  // them near the limit, and c.xml holds the match. Numbers: 16u << 20 is 16777216 and 15u << 20
  // is 15728640, together 32505856, under 33554432; two of 16777216 already make 33554432 before
  // c.xml's own size is counted.
  return buildZip({{"a.xml", "<x/>", false, std::nullopt, firstDeclared},
                   {"b.xml", "<y/>", false, std::nullopt, secondDeclared},
                   {"c.xml", invoiceDocument(docWithLines())}});
}

// One row of the table: name becomes the gtest parameter name, and file builds the input when the
// test runs; when kind is empty, lines goes unused and error must equal the returned message.
struct Case {
  std::string name;
  std::function<std::string()> file;
  std::string kind;  // empty: expect the error below
  std::vector<Line> lines;
  std::string error;
};

std::vector<Case> cases() {
  // ok leaves error empty and bad leaves kind empty, the field that selects the failing path in
  // the test.
  auto ok = [](std::string name, std::function<std::string()> file, std::string kind, std::vector<Line> lines) {
    return Case{std::move(name), std::move(file), std::move(kind), std::move(lines), ""};
  };
  auto bad = [](std::string name, std::function<std::string()> file, const std::string& error) {
    return Case{std::move(name), std::move(file), "", {}, error};
  };
  // One case a line, as a table.
  // clang-format off
  return {
      ok("PlainWithLines", [] { return invoiceDocument(docWithLines()); }, "xml", sampleLines()),
      ok("PlainWithoutLineList", [] { InvoiceDoc d; d.withLineList = false; return invoiceDocument(d); }, "xml", {}),
      ok("Utf8Declared", [] { return invoiceDocument(docWithLines(), "UTF-8"); }, "xml", sampleLines()),
      ok("Utf8ByteOrderMark", [] { return "\xEF\xBB\xBF" + invoiceDocument(docWithLines()); }, "xml", sampleLines()),
      ok("Namespaced", namespacedDocument, "xml", sampleLines()),
      ok("Windows1258", windows1258Document, "xml",
         {Line{"Đơn giá", "kg", "1", "1", "1", "5%"}, Line{"Ga\xCC\xA3o", "", "", "", "", ""}}),
      // Half-width katakana after ESC ( I, and back to ASCII.
      ok("Iso2022JPKatakana", [] { return encodedDocument("iso-2022-jp", "\x1B(I12\x1B(B x"); }, "xml",
         {Line{"\uFF71\uFF72 x", "kg", "1", "1", "1", "5%"}}),
      ok("Big5EuroSign", [] { return encodedDocument("big5", "\xA3\xE1 1"); }, "xml",
         {Line{"\u20AC 1", "kg", "1", "1", "1", "5%"}}),
      ok("PlainDoctypeWithoutEntities", [] { return withDoctype("<!DOCTYPE HDon>", "x"); }, "xml",
         {Line{"x", "kg", "1", "1", "1", "5%"}}),
      ok("ExactlyMaxSize", [] { return documentOfSize(33554432); }, "xml", sampleLines()),
      bad("OneByteOverMaxSize", [] { return documentOfSize(33554433); }, kBadSize),
      bad("Empty", [] { return std::string(); }, kBadSize),
      bad("UnknownEncoding", [] { return invoiceDocument(docWithLines(), "x-viet-tcvn"); }, kNoMatch),
      bad("ReplacementEncoding", [] { return invoiceDocument(docWithLines(), "iso-2022-kr"); }, kNoMatch),
      bad("TwoDLHDonSecondMatches", twoDLHDon, kNoMatch),
      bad("TruncatedAfterDLHDon", truncatedAfterDLHDon, kNoMatch),
      bad("GarbageAfterRoot", [] { return invoiceDocument(docWithLines()) + "<extra>"; }, kNoMatch),
      bad("NoDLHDon", [] { return std::string("<?xml version=\"1.0\"?><HDon><TTChung/></HDon>"); }, kNoMatch),
      bad("NotMatching", [] { return invoiceDocument(otherInvoice()); }, kNoMatch),
      bad("EntityBomb", entityBomb, kNoMatch),
      bad("ExternalEntity",
          [] { return withDoctype("<!DOCTYPE HDon [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>", "&x;"); }, kNoMatch),
      bad("EntityFromExternalSubset",
          [] { return withDoctype("<!DOCTYPE HDon SYSTEM \"http://127.0.0.1:9/hd.dtd\">", "&x;"); }, kNoMatch),
      bad("ParameterEntity",
          [] { return withDoctype("<!DOCTYPE HDon [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>", "x"); },
          kNoMatch),
      ok("ZipSkipsTextAndMismatchTakesLowerCaseXml",
         [] {
           // Entries in archive order: the text entry is skipped as not XML, HD.XML holds the
           // invoice that does not match, and the match comes from the nested lower-case
           // data/hd.xml.
           return buildZip({{"readme.txt", "đọc tôi"},
                            {"HD.XML", invoiceDocument(otherInvoice()), true},
                            {"data/hd.xml", invoiceDocument(docWithLines()), true}});
         },
         "zip", sampleLines()),
      ok("ZipUpperCaseExtensionMatches", [] { return buildZip({{"HD.XML", invoiceDocument(docWithLines())}}); },
         "zip", sampleLines()),
      ok("Zip128Entries", [] { return buildZip(manyEntries(128)); }, "zip", sampleLines()),
      bad("Zip129Entries", [] { return buildZip(manyEntries(129)); }, kNoMatch),
      bad("ZipWrongChecksum", [] { return badCRCZip(false); }, kNoMatch),
      ok("ZipWrongChecksumThenGoodCopy", [] { return badCRCZip(true); }, "zip", sampleLines()),
      ok("ZipDamagedStreamThenGoodCopy", damagedStreamZip, "zip", sampleLines()),
      bad("ZipDeclaredSizeTooSmall",
          [] { return buildZip({{"a.xml", invoiceDocument(docWithLines()), false, std::nullopt, 100}}); },
          kNoMatch),
      ok("ZipDeclaredSizesWithinLimit", [] { return declaredSizesZip(16u << 20, 15u << 20); }, "zip", sampleLines()),
      bad("ZipEntryOverLimitStopsWalk", [] { return declaredSizesZip(33554433, 4); }, kNoMatch),
      bad("ZipRunningTotalOverLimitStopsWalk", [] { return declaredSizesZip(16u << 20, 16u << 20); }, kNoMatch),
      bad("ZipMatchingDocumentOnlyInTextEntry",
          [] { return buildZip({{"hd.txt", invoiceDocument(docWithLines())}}); }, kNoMatch),
      bad("ZipSignatureButNoArchive",
          [] { return std::string("PK\x03\x04", 4) + invoiceDocument(docWithLines()); }, kNoMatch),
  };
  // clang-format on
}

class InspectOriginal : public ::testing::TestWithParam<Case> {};

TEST_P(InspectOriginal, GivesKindAndLinesOrMessage) {
  const Case& c = GetParam();
  // Each case builds its file here and inspects it against the fixture's matching row.
  Result<Original> got = inspectOriginal(c.file(), matchingRow());
  if (c.kind.empty()) {
    // The streamed got->kind is evaluated only when this assertion fails, that is, only when got
    // holds a value.
    ASSERT_FALSE(got.has_value()) << "kind " << got->kind;
    EXPECT_EQ(got.error().text(), c.error);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->kind, c.kind);
  EXPECT_EQ(got->lines, c.lines);
}

// Case names become test names, so each must hold only letters, digits and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Files, InspectOriginal, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(InvoiceNumber, ComparisonForm) {
  struct {
    const char* in;
    const char* want;
  } table[] = {{"000123", "123"}, {"0", ""},        {"000", ""},        {"", ""},
               {" 0457 ", "457"}, {"1000", "1000"}, {"\t00A1\n", "A1"}, {"0 1", " 1"}};
  // Blanks around the text are trimmed and then leading zeros removed: "\t00A1\n" gives "A1",
  // "000" gives "", and in "0 1" only the leading zero goes, leaving " 1" with its inner blank.
  for (const auto& t : table) EXPECT_EQ(invoiceNumber(t.in), t.want) << "'" << t.in << "'";
}

struct MatchCase {
  const char* name;
  std::function<void(InvoiceXML&, Invoice&)> change;
  bool matches;
};

InvoiceXML parsedDefault() {
  // A parsed header that matches matchingRow() as it stands, per the "same" entry; each table
  // entry edits a copy of it and of the row.
  return InvoiceXML{"0000457", "C25TAB", "1", "2025-03-01", "0101234567-001", "0309876543", {}};
}

TEST(MatchesXML, Rules) {
  // Rules pinned here: "000" against "0" matches though both reduce to "", while an empty XML
  // number never matches; blanks and case are forgiven in the XML series but blanks in the row's
  // series are not; a sold row ignores the buyer but still checks the seller; a date matches only
  // when its first ten bytes equal a row date that is exactly ten bytes.
  const MatchCase table[] = {
      {"same", [](InvoiceXML&, Invoice&) {}, true},
      {"number 000 against 0", [](InvoiceXML& x, Invoice& r) { x.Number = "000", r.Number = "0"; }, true},
      {"empty number against empty", [](InvoiceXML& x, Invoice& r) { x.Number = "", r.Number = ""; }, false},
      {"empty number against 0", [](InvoiceXML& x, Invoice& r) { x.Number = "", r.Number = "0"; }, false},
      {"other number", [](InvoiceXML& x, Invoice&) { x.Number = "4570"; }, false},
      {"series lower case", [](InvoiceXML& x, Invoice&) { x.Series = "c25tab"; }, true},
      {"series blanks in xml", [](InvoiceXML& x, Invoice&) { x.Series = " C25TAB\t"; }, true},
      {"series blanks in row", [](InvoiceXML&, Invoice& r) { r.Series = " C25TAB "; }, false},
      {"series beyond ASCII", [](InvoiceXML& x, Invoice& r) { x.Series = "đk25", r.Series = "ĐK25"; }, true},
      {"series other", [](InvoiceXML& x, Invoice&) { x.Series = "C25TAA"; }, false},
      {"template case and blanks", [](InvoiceXML& x, Invoice& r) { x.Template = " 1c ", r.Template = "1C"; }, true},
      {"template other", [](InvoiceXML& x, Invoice&) { x.Template = "2"; }, false},
      {"seller with dash against plain", [](InvoiceXML&, Invoice&) {}, true},
      {"seller lower case", [](InvoiceXML& x, Invoice& r) { x.Seller = "01a", r.Seller = " 01-A "; }, true},
      {"seller other", [](InvoiceXML& x, Invoice&) { x.Seller = "0101234567-002"; }, false},
      {"purchase buyer other", [](InvoiceXML& x, Invoice&) { x.Buyer = "0300000000"; }, false},
      {"sold buyer other", [](InvoiceXML& x, Invoice& r) { x.Buyer = "0300000000", r.Kind = "sold"; }, true},
      {"sold seller other", [](InvoiceXML& x, Invoice& r) { x.Seller = "1", r.Kind = "sold"; }, false},
      {"date with time", [](InvoiceXML& x, Invoice&) { x.Date = "2025-03-01T00:00:00"; }, true},
      {"date after line break", [](InvoiceXML& x, Invoice&) { x.Date = "\n2025-03-01"; }, false},
      {"date too short", [](InvoiceXML& x, Invoice& r) { x.Date = "2025-03", r.Date = "2025-03"; }, false},
      {"row date not ten bytes", [](InvoiceXML& x, Invoice& r) { x.Date = r.Date = "2025-03-01 "; }, false},
      {"other day", [](InvoiceXML& x, Invoice&) { x.Date = "2025-03-02"; }, false},
  };
  for (const MatchCase& c : table) {
    InvoiceXML xml = parsedDefault();
    Invoice row = matchingRow();
    // Fresh copies for each entry, so one entry's edits do not carry into the next.
    c.change(xml, row);
    EXPECT_EQ(matchesXML(xml, row), c.matches) << c.name;
  }
}

TEST(ReadInvoiceXML, TextIsTheElementsOwnExactly) {
  InvoiceDoc d;
  d.lines = {Line{"@", "kg", "1", "1", "1", "5%"}};
  std::string doc = invoiceDocument(d);
  // Expected "  A & <B>Đ ": the entity and the character reference are decoded, CDATA text is kept
  // literally, the child <b> element's text is dropped, and the leading and trailing blanks stay.
  doc.replace(doc.find('@'), 1, "  A &amp; <b>ignored</b><![CDATA[<B>]]>&#x110; ");
  XMLReading got = readInvoiceXML(doc, matchingRow());
  ASSERT_TRUE(got.matched);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0].Name, "  A & <B>Đ ");
}

TEST(ReadInvoiceXML, LaterLineFieldsAndUnknownElementsAreIgnored) {
  InvoiceDoc d = docWithLines();
  std::string doc = invoiceDocument(d);
  // An element named like a line outside DSHHDVu gives no line.
  doc.insert(doc.find("<TToan>"), "<HHDVu><THHDVu>lạc</THHDVu></HHDVu>");
  XMLReading got = readInvoiceXML(doc, matchingRow());
  ASSERT_TRUE(got.matched);
  // Equality with the untouched sampleLines() shows that the inserted element neither added a line
  // nor altered one.
  EXPECT_EQ(got.lines, sampleLines());
}

}  // namespace
}  // namespace zova::inspect
