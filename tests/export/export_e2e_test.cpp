// The "export" command through the running program's front door: the real
// binary over a prepared store, asked over HTTP with the page token.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/program_runner.h"
#include "support/workbook_reader.h"

namespace zova::testing {
namespace {

// Invoice 5 (with its original stored), 6 and 7 of the download account's
// March purchase list.
void prepareStore(const ProgramHome& home) {
  // Three purchases share matchingRow's other fields and differ in id, number, date and partner;
  // only invoice 5 gets an original, written into the store before the program starts.
  Invoice saved = matchingRow();  // dated 2025-03-01
  saved.ID = 5;
  saved.Partner = "Công ty Điện lực";
  // The first test reads this amount back as the number 1000.5 in column J.
  saved.Before = "1000.5";
  Invoice late = saved;
  late.ID = 6;
  late.Number = "0000458";
  late.Date = "2025-03-20";
  // This is the partner the ứng dụng queries below look for; invoices 5 and 7 keep the partner set
  // on saved.
  late.Partner = "Cửa hàng Ứng Dụng";
  Invoice middle = saved;
  middle.ID = 7;
  middle.Number = "0000459";
  middle.Date = "2025-03-10";
  storeEarlierRun(home.storeFile(), {saved, late, middle}, {{saved, invoiceDocument(InvoiceDoc{})}});
}

class ExportThroughFrontDoor : public ::testing::Test {
 protected:
  // One program process serves the whole suite: the store is filled before the program starts, and
  // started records whether its window appeared, for SetUp to check.
  static void SetUpTestSuite() {
    home = std::make_unique<ProgramHome>();
    prepareStore(*home);
    program = std::make_unique<Program>(*home);
    started = program->waitForWindow();
  }
  // The program is released before its home, in reverse of the order they were made.
  static void TearDownTestSuite() {
    program.reset();
    home.reset();
  }

  void SetUp() override {
    // Each test stops here with the program's standard error if the program never came up, rather
    // than posting to port 0.
    ASSERT_TRUE(started && program->port != 0) << "the program did not start: " << program->standardError();
  }

  // Posts an export of kho-12's March purchases with the page token in X-ZOVA-App; extra is
  // spliced in before the closing brace, so it must start with a comma.
  static httplib::Result exportWith(const std::string& extra) {
    httplib::Client client("127.0.0.1", program->port);
    client.set_read_timeout(20, 0);
    std::string body = R"({"Account":"kho-12","Kind":"purchase","From":"2025-03-01","To":"2025-03-31")" + extra + "}";
    return client.Post("/api/export", {{"X-ZOVA-App", program->token}}, body, "application/json");
  }

  static std::unique_ptr<ProgramHome> home;
  static std::unique_ptr<Program> program;
  static bool started;
};

std::unique_ptr<ProgramHome> ExportThroughFrontDoor::home;
std::unique_ptr<Program> ExportThroughFrontDoor::program;
bool ExportThroughFrontDoor::started = false;

TEST_F(ExportThroughFrontDoor, AnswersTheStatementAsANamedDownload) {
  auto res = exportWith("");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"bang-ke-2025-03-01-2025-03-31.xlsx\"");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");

  auto facts = readWorkbook(res->body);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  EXPECT_EQ(facts->sheets, std::vector<std::string>{"Bảng kê"});
  // Three invoices plus the header row give four rows and the filter A1:N4.
  ASSERT_EQ(facts->maxRow, 4);
  EXPECT_EQ(facts->autoFilter, "A1:N4");
  // The archive's order: newest first.
  EXPECT_EQ(facts->cell(2, 'A').text, "20/03/2025");
  EXPECT_EQ(facts->cell(3, 'A').text, "10/03/2025");
  EXPECT_EQ(facts->cell(4, 'A').text, "01/03/2025");
  // Row 4 is invoice 5, the oldest and the only one with an original, so it alone reads as saved
  // in column N.
  EXPECT_EQ(facts->cell(4, 'E').text, matchingRow().Number);
  EXPECT_EQ(facts->cell(4, 'J').number, 1000.5);
  EXPECT_EQ(facts->cell(4, 'N').text, "Đã lưu");
  EXPECT_EQ(facts->cell(2, 'N').text, "Còn thiếu");
}

// Three requests: saved keeps only invoice 5, the padded upper-case query keeps only invoice 6,
// and both together keep nothing but still answer 200 with a header-only workbook.
TEST_F(ExportThroughFrontDoor, AppliesTheRequestsFilters) {
  auto saved = exportWith(R"(,"Availability":"saved")");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  auto query = exportWith(R"(,"Query":"  ỨNG DỤNG ")");
  ASSERT_TRUE(query);
  ASSERT_EQ(query->status, 200) << query->body;
  auto none = exportWith(R"(,"Availability":"saved","Query":"ứng dụng")");
  ASSERT_TRUE(none);
  ASSERT_EQ(none->status, 200) << none->body;

  auto facts = readWorkbooks({saved->body, query->body, none->body});
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  ASSERT_EQ((*facts)[0].maxRow, 2);
  EXPECT_EQ((*facts)[0].cell(2, 'E').text, matchingRow().Number);
  ASSERT_EQ((*facts)[1].maxRow, 2);
  EXPECT_EQ((*facts)[1].cell(2, 'E').text, "0000458");
  EXPECT_EQ((*facts)[2].maxRow, 1);
  EXPECT_EQ((*facts)[2].autoFilter, "A1:N1");
}

// 2025-02-30 is not a calendar day, so the program answers 400 with a plain message and no
// Content-Disposition, meaning no download starts.
TEST_F(ExportThroughFrontDoor, RefusesABadPeriodWithoutADownload) {
  httplib::Client client("127.0.0.1", program->port);
  auto res = client.Post("/api/export", {{"X-ZOVA-App", program->token}},
                         R"({"Account":"kho-12","From":"2025-02-30","To":"2025-03-31"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "Kỳ hoặc loại hóa đơn không hợp lệ.\n");
  EXPECT_FALSE(res->has_header("Content-Disposition"));
}

}  // namespace
}  // namespace zova::testing
