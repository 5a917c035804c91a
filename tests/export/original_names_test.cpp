// The names of originals inside a saved zip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/original_names.h"

namespace zova::statement {
namespace {

// Bytes that Windows forbids in names, control bytes and each byte of an invalid UTF-8 sequence
// each become one "_", as do trailing dots and spaces. An empty name becomes "_", and a device
// name such as CON, NUL, COM1 or LPT9, whole or before an extension and in any case, gets a
// leading "_". COM10 and CONSOLE stay as they are.
TEST(SafeFileName, KeepsWhatEveryFileSystemHoldsAndReplacesTheRest) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"C24TAA", "C24TAA"},
      {"Công ty Hoàng Long", "Công ty Hoàng Long"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\nnl\x7f", "tab_here_nl_"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"ends with dots..", "ends with dots__"},
      {"ends with spaces  ", "ends with spaces__"},
      {"...", "___"},
      {"", "_"},
      {"CON", "_CON"},
      {"con.xml", "_con.xml"},
      {"Nul .txt", "_Nul .txt"},
      {"COM1", "_COM1"},
      {"lpt9.zip", "_lpt9.zip"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"\xC3\x28 bad", "_( bad"},        // a broken two-byte sequence
      {"\xED\xA0\x80", "___"},           // a UTF-8 encoded surrogate
      {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},  // the euro sign
  };
  for (const Case& c : cases) EXPECT_EQ(safeFileName(c.in), c.out) << c.in;
}

// The expected name is kind/YYYY-MM/date_series_number_tax.ext, with each part cleaned of unsafe
// bytes; CON as a middle part needs no prefix. An empty tax still leaves its "_", and a date not
// in year-month-day form puts the file under 0000-00.
TEST(OriginalEntryName, FolderByKindAndMonthThenSortableFields) {
  struct Case {
    Invoice invoice;
    std::string extension, name;
  };
  auto invoice = [](std::string kind, std::string date, std::string series, std::string number, std::string tax) {
    Invoice inv;
    inv.Kind = std::move(kind);
    inv.Date = std::move(date);
    inv.Series = std::move(series);
    inv.Number = std::move(number);
    inv.PartyTax = std::move(tax);
    return inv;
  };
  // A kind of "../.." cannot climb out, because its slash and trailing dots become "_". The series
  // is cut to 60 bytes without splitting a character: 40 a, 15 x and one 3-byte ệ make 58 bytes,
  // and a second ệ would reach 61, so it is dropped.
  const std::vector<Case> cases = {
      {invoice("purchase", "2024-03-05", "C24TAA", "12", "0101234567"), "xml",
       "purchase/2024-03/2024-03-05_C24TAA_12_0101234567.xml"},
      {invoice("sold", "2025-12-31", "K25TYY", "00000789", "0312345678-001"), "zip",
       "sold/2025-12/2025-12-31_K25TYY_00000789_0312345678-001.zip"},
      {invoice("sold", "2024-01-02", "1/001", "7", ""), "xml", "sold/2024-01/2024-01-02_1_001_7_.xml"},
      {invoice("purchase", "05/03/2024", "AA", "1", "x"), "xml", "purchase/0000-00/05_03_2024_AA_1_x.xml"},
      {invoice("purchase", "2024-03-05", "AA", "1", "CON"), "xml", "purchase/2024-03/2024-03-05_AA_1_CON.xml"},
      {invoice("../..", "2024-03-05", "AA", "1", "x"), "xml", "..___/2024-03/2024-03-05_AA_1_x.xml"},
      {invoice("purchase", "2024-03-05", std::string(100, 'S'), "1", "x"), "xml",
       "purchase/2024-03/2024-03-05_" + std::string(60, 'S') + "_1_x.xml"},
      {invoice("purchase", "2024-03-05", std::string(40, 'a') + std::string(15, 'x') + "ệệệ", "1", "x"), "xml",
       "purchase/2024-03/2024-03-05_" + std::string(40, 'a') + std::string(15, 'x') + "ệ_1_x.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(originalEntryName(c.invoice, c.extension), c.name) << c.name;
}

// A repeat, compared without case, gets " (n)" before the last dot of its final path part, with n
// counting up from 2 and skipping any name already handed out, such as the literal "b (2).xml".
// The dot in "no.dot" belongs to a folder, so the number goes at the end.
TEST(UniqueNames, NumbersAClashBeforeTheExtensionIgnoringCase) {
  UniqueNames names;
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"sold/2024-03/a.xml", "sold/2024-03/a.xml"},
      {"sold/2024-03/a.xml", "sold/2024-03/a (2).xml"},
      {"sold/2024-03/A.XML", "sold/2024-03/A (3).XML"},
      {"sold/2024-03/b (2).xml", "sold/2024-03/b (2).xml"},
      {"sold/2024-03/b.xml", "sold/2024-03/b.xml"},
      {"sold/2024-03/b.xml", "sold/2024-03/b (3).xml"},  // " (2)" was given already
      {"purchase/2024-03/a.xml", "purchase/2024-03/a.xml"},
      {"no.dot/name", "no.dot/name"},
      {"no.dot/name", "no.dot/name (2)"},
  };
  for (const auto& [in, out] : steps) EXPECT_EQ(names.unique(in), out) << in;
}

}  // namespace
}  // namespace zova::statement
