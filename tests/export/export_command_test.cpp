#include "export/export_command.h"

#include <gtest/gtest.h>

#include "support/workbook_reader.h"

namespace zova {
namespace {

TEST(ExportCommand, GivesTheNamedWorkbookDownload) {
  Invoice inv;
  inv.Kind = "sold";
  inv.Date = "2025-02-01";
  inv.Number = "7";
  inv.HasXML = true;
  Input in;
  in.From = "2025-01-01";
  in.To = "2025-03-31";
  in.Availability = "saved";

  auto download = exportStatement({inv, inv}, in);
  ASSERT_TRUE(download.has_value()) << download.error().text();
  EXPECT_EQ(download->fileName, "bang-ke-2025-01-01-2025-03-31.xlsx");
  EXPECT_EQ(download->contentType,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  ASSERT_GE(download->bytes.size(), 4u);
  EXPECT_EQ(download->bytes.substr(0, 4), std::string("PK\x03\x04", 4));

  auto facts = testing::readWorkbook(download->bytes);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  EXPECT_EQ(facts->maxRow, 3);
  EXPECT_EQ(facts->cell(3, 'B').text, "Bán ra");
}

TEST(ExportCommand, FilterThatKeepsNothingStillDownloads) {
  Invoice inv;
  inv.HasXML = true;
  Input in;
  in.From = "2025-01-01";
  in.To = "2025-01-01";
  in.Availability = "missing";
  auto download = exportStatement({inv}, in);
  ASSERT_TRUE(download.has_value()) << download.error().text();
  EXPECT_EQ(download->fileName, "bang-ke-2025-01-01-2025-01-01.xlsx");
  auto facts = testing::readWorkbook(download->bytes);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  EXPECT_EQ(facts->maxRow, 1);
  EXPECT_EQ(facts->autoFilter, "A1:N1");
}

}  // namespace
}  // namespace zova
