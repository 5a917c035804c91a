// The sync job in-process: a real Archive over a temporary store, a real
// Remote signed in to the fake accounting server, and a host that records
// the progress.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "fakeserver/fake_server.h"
#include "remote/errors.h"
#include "remote/remote.h"
#include "store/store.h"
#include "support/job_fixture.h"
#include "support/scratch.h"
#include "sync/job.h"

namespace zova::testing {
namespace {

using archive::Archive;
using remote::errNoConnection;
using remote::errRateLimited;
using remote::errSessionExpired;
using remote::newRemote;
using remote::Remote;
using remote::RemoteOptions;
using namespace std::chrono_literals;

// The job's stage texts are copied into strings so tests can compare and concatenate them.
const std::string kDone(sync::kStageDone);
const std::string kPartial(sync::kStagePartial);
const std::string kFailed(sync::kStageFailed);
const std::string kStopped(sync::kStageCancelled);
const std::string kRefreshing(sync::kStageRefresh);
// This is the error line expected when cancelling aborts a request during the list refresh.
const std::string kNoConnection = "Không kết nối được ZOVA. Kiểm tra mạng và thử lại.";

// These are paths on the fake server. The two file prefixes are followed by an id and a type, e.g.
// kDocumentFile + "300/xml".
const std::string kPullPath = "/web/dataset/call_kw/zantor.tax.download.account/search_invoices";
const std::string kDocumentsPath = "/web/dataset/call_kw/zantor.tax.download.document/search_read";
const std::string kDocumentFile = "/zantor/tai-du-lieu/file/";
const std::string kInvoiceFile = "/zantor_gdt/invoice/";

fake::FakeServer& server() { return fakeServer(); }

// Serves the invoices as a download account's documents; companyData serves them as a company
// account's invoices instead.
ServerData downloadData(std::vector<ServerInvoice> invs) {
  ServerData d;
  d.documents = std::move(invs);
  return d;
}

ServerData companyData(std::vector<ServerInvoice> invs) {
  ServerData d;
  d.invoices = std::move(invs);
  return d;
}

// A Progress with only Running and Stage set, compared whole where a job must end with every
// counter at zero.
Progress stageOnly(bool running, const std::string& stage) {
  Progress p;
  p.Running = running;
  p.Stage = stage;
  return p;
}

// Dates cycle through January days 1 to 28, with a leading zero below 10. For example, i = 0 gives
// 2025-01-01 and i = 27 gives 2025-01-28. Ids rise from firstID, so up to 28 invoices the highest
// id is the newest.
std::vector<ServerInvoice> purchases(int count, std::int64_t firstID = 100) {
  std::vector<ServerInvoice> out;
  for (int i = 0; i < count; ++i) {
    ServerInvoice inv;
    inv.id = firstID + i;
    inv.date = "2025-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    out.push_back(inv);
  }
  return out;
}

class SyncJobTest : public ::testing::Test {
 protected:
  void SetUp() override { freshStore(); }

  // A new, empty store file, and a new recording host.
  void freshStore() {
    // The archive refers to the database, so it is dropped first. Each call opens a new file name,
    // because earlier files stay in the folder.
    archive.reset();
    db.reset();
    auto opened = store::open((dir / ("hoa-don-" + std::to_string(++stores) + ".db")).string());
    ASSERT_TRUE(opened) << opened.error().text();
    db = std::move(*opened);
    archive = std::make_unique<Archive>(*db);
    host = std::make_unique<RecordingHost>();
  }

  // Cancels the job `after` from now, from another thread.
  void cancelAfter(std::chrono::milliseconds after) {
    // The thread is kept in helpers, which is declared last and so destroyed first. That joins the
    // thread before stop and the archive go away.
    helpers.emplace_back([this, after] {
      std::this_thread::sleep_for(after);
      stop.request_stop();
    });
  }

  // Loads the server's data and signs a fresh Remote in; clears the log.
  void serve(const ServerData& data) {
    // The Remote signs in before clearRequests, so the sign-in requests never show up in
    // requestsTo.
    ASSERT_TRUE(server().loadFixture(fixtureJSON(data)));
    RemoteOptions options;
    options.CAFile = fake::caFile();
    options.Timeout = 20s;
    remote = newRemote(server().origin(), options);
    auto who = remote->login({}, kUser, kPassword);
    ASSERT_TRUE(who) << who.error().text();
    ASSERT_TRUE(server().clearRequests());
  }

  void queue(const std::string& fault) { ASSERT_TRUE(server().queueFault(fault)); }

  void run(const Account& account, const std::string& kind, const std::string& from, const std::string& to,
           const std::string& mode) {
    Input in;
    in.Account = account.Key;
    in.Kind = kind;
    in.From = from;
    in.To = to;
    in.Mode = mode;
    // The starting stage is set before the job runs, so the host already holds a running state
    // when syncInvoices begins.
    host->update([](Progress& p) { p = stageOnly(true, std::string(sync::kStageStarting)); });
    // Runs the job synchronously on this thread. The token lets cancelAfter, or an earlier
    // request_stop, end it.
    sync::syncInvoices(stop.get_token(), remote, Scope{kUID, account}, in, *archive, *host);
  }

  // Requests whose path begins with `prefix`, in the order received.
  std::vector<fake::RecordedRequest> requestsTo(const std::string& prefix) {
    auto all = server().requests();
    EXPECT_TRUE(all) << all.error().text();
    std::vector<fake::RecordedRequest> out;
    for (auto& r : *all) {
      // rfind at position 0 acts as a prefix test.
      if (r.Path.rfind(prefix, 0) == 0) out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<Invoice> archived(const Account& account, const std::string& kind = "") {
    // The date range spans every date the tests use, so the listing returns all archived rows of
    // the given kind.
    auto listing = archive->list(Scope{kUID, account}, kind, "2000-01-01", "2099-12-31");
    EXPECT_TRUE(listing) << listing.error().text();
    return listing ? listing->rows : std::vector<Invoice>{};
  }

  // Stores the server's invoices as the archived list, as a refresh would.
  void archive_(const Account& account, const std::string& kind, const std::vector<ServerInvoice>& invs) {
    std::vector<Invoice> rows;
    for (const auto& inv : invs) rows.push_back(rowOf(inv));
    // Replaces the archived list for all of 2025 with these rows, so the job finds them archived
    // before it runs.
    auto st = archive->replace(Scope{kUID, account}, kind, "2025-01-01", "2025-12-31", rows);
    ASSERT_TRUE(st) << st.error().text();
  }

  ScratchFolder dir;
  std::unique_ptr<store::DB> db;
  std::unique_ptr<Archive> archive;
  std::shared_ptr<Remote> remote;
  std::stop_source stop;
  std::unique_ptr<RecordingHost> host;
  int stores = 0;
  std::vector<std::jthread> helpers;  // joined first, before what they touch goes
};

// ---- stopFor -------------------------------------------------------------

TEST(StopFor, EndsTheJobOnTheThreeClassesAndSignsOffOnlyOnExpiry) {
  struct Case {
    Error err;
    bool stops;
    int cleared;
  };
  // Each case gives whether stopFor ends the job and how many times it clears the host's remote.
  // Only the error's class counts, including through wrapping; an Error built from the same text
  // is not of that class.
  const Case cases[] = {
      {errSessionExpired, true, 1},
      {Error::wrap("wrapped", errSessionExpired), true, 1},
      {errRateLimited, true, 0},
      {errNoConnection, true, 0},
      {Error::wrap("wrapped", errNoConnection), true, 0},
      {Error(errNoConnection.text()), false, 0},  // the same text is not the class
      {Error("ZOVA: lỗi"), false, 0},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    EXPECT_EQ(sync::stopFor(c.err, host), c.stops) << c.err.text();
    EXPECT_EQ(host.remoteCleared(), c.cleared) << c.err.text();
  }
}

// ---- modes and kinds -----------------------------------------------------

TEST_F(SyncJobTest, SourceModePullsEachMonthWithBothWordsInOrder) {
  struct Case {
    std::string from, to;
    std::vector<std::vector<std::string>> pulls;  // first, last, word
    std::vector<std::string> months;
  };
  // The range is split at month ends, and the first and last months are cut to it. For example,
  // 2025-01-15..2025-03-10 pulls 01-15..01-31, 02-01..02-28 and 03-01..03-10, each with query and
  // then sco-query.
  const Case cases[] = {
      {"2025-01-15",
       "2025-03-10",
       {{"2025-01-15", "2025-01-31", "query"},
        {"2025-01-15", "2025-01-31", "sco-query"},
        {"2025-02-01", "2025-02-28", "query"},
        {"2025-02-01", "2025-02-28", "sco-query"},
        {"2025-03-01", "2025-03-10", "query"},
        {"2025-03-01", "2025-03-10", "sco-query"}},
       {"01/2025", "02/2025", "03/2025"}},
      {"2024-12-20",
       "2025-01-05",
       {{"2024-12-20", "2024-12-31", "query"},
        {"2024-12-20", "2024-12-31", "sco-query"},
        {"2025-01-01", "2025-01-05", "query"},
        {"2025-01-01", "2025-01-05", "sco-query"}},
       {"12/2024", "01/2025"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to);
    ServerInvoice hidden;  // published only once the server pulled its month
    hidden.id = 500;
    hidden.date = c.to;
    hidden.portalOnly = true;
    // Each case gets its own store and a new host, so counters from one case do not carry into the
    // next.
    freshStore();
    serve(downloadData({hidden}));

    run(downloadAccount(), "purchase", c.from, c.to, "source");

    auto pulls = requestsTo(kPullPath);
    ASSERT_EQ(pulls.size(), c.pulls.size());
    for (std::size_t i = 0; i < pulls.size(); ++i) {
      const json::Value body = pulls[i].json();
      const json::Value* params = body.find("params");
      ASSERT_NE(params, nullptr);
      const json::Value* args = params->find("args");
      ASSERT_NE(args, nullptr);
      // The args expected are [[12], first, last, the kind, the word]. The dates are written
      // through json::write so their quoting matches.
      EXPECT_EQ(json::write(*args), "[[12]," + json::write(json::Value::string(c.pulls[i][0])) + "," +
                                        json::write(json::Value::string(c.pulls[i][1])) + ",\"purchase\",\"" +
                                        c.pulls[i][2] + "\"]");
    }
    std::vector<std::string> portalStages;
    for (const auto& s : host->stages()) {
      if (s.starts_with(sync::kStagePortal)) portalStages.push_back(s);
    }
    std::vector<std::string> expected;
    for (const auto& m : c.months) expected.push_back(std::string(sync::kStagePortal) + m);
    EXPECT_EQ(portalStages, expected);
    auto p = host->progress();
    // The hidden invoice, dated on the range's last day, is found and saved once the server has
    // pulled its month.
    EXPECT_EQ(p.Stage, kDone);
    EXPECT_EQ(p.Found, 1);
    EXPECT_EQ(p.Saved, 1);
  }
}

TEST_F(SyncJobTest, FailedPortalPullIsRecordedAndTheNextWordStillSent) {
  serve(ServerData{});
  queue(
      R"({"path":")" + kPullPath +
      R"(","rpc_error":{"message":"Odoo Server Error","data":{"name":"odoo.exceptions.UserError","message":"Cổng Thuế bận"}}})");
  run(downloadAccount(), "sold", "2025-02-03", "2025-02-20", "source");

  // The single queued fault fails only the first pull, February's query. The sco-query pull is
  // still sent, giving two requests.
  EXPECT_EQ(requestsTo(kPullPath).size(), 2u);
  auto p = host->progress();
  // The error line names the month and the word before the server's message.
  EXPECT_EQ(p.Errors, std::vector<std::string>{"02/2025 · query · ZOVA: Cổng Thuế bận"});
  EXPECT_EQ(p.Failed, 1);
  EXPECT_EQ(p.Stage, kPartial);  // the second pull and the refresh changed the archive
}

TEST_F(SyncJobTest, EmptyKindProcessesPurchaseThenSoldForBothAccountKinds) {
  struct Case {
    Account account;
    std::string listPath;
    std::string filePath;
  };
  const Case cases[] = {
      {downloadAccount(), kDocumentsPath, kDocumentFile},
      {companyAccount(), "/web/dataset/call_kw/zantor.gdt.invoice/search_read", kInvoiceFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account.Key);
    // Two purchases and three sold invoices, of which 201 is zipped. All five must be fetched and
    // saved with their XML.
    std::vector<ServerInvoice> invs = purchases(2);
    for (std::int64_t id : {200, 201, 202}) {
      ServerInvoice sold;
      sold.id = id;
      sold.kind = "sold";
      sold.date = "2025-01-10";
      sold.zipped = id == 201;
      invs.push_back(sold);
    }
    // Accounts whose Source is "kho" are served documents; the other account is served invoices.
    serve(c.account.Source == "kho" ? downloadData(invs) : companyData(invs));

    run(c.account, "", "2025-01-01", "2025-01-31", "sync");

    auto lists = requestsTo(c.listPath);
    // One list request per kind, with purchase before sold.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_NE(lists[0].Body.find("\"purchase\""), std::string::npos);
    EXPECT_NE(lists[1].Body.find("\"sold\""), std::string::npos);
    EXPECT_EQ(requestsTo(c.filePath).size(), 5u);
    auto p = host->progress();
    EXPECT_FALSE(p.Running);
    EXPECT_EQ(p.Found, 5);
    EXPECT_EQ(p.Saved, 5);
    EXPECT_EQ(p.Failed, 0);
    EXPECT_EQ(p.Stage, kDone);
    auto rows = archived(c.account);
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) EXPECT_TRUE(row.HasXML) << row.ID;
  }
}

TEST_F(SyncJobTest, MissingModeDownloadsOnlyArchivedRowsWithoutAListRequest) {
  auto invs = purchases(3);
  serve(downloadData(invs));
  archive_(downloadAccount(), "purchase", {invs[0], invs[1]});  // the third is not archived

  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "missing");

  // Missing mode works from the archive alone: there is no list or pull request, only the two
  // archived rows' files.
  EXPECT_TRUE(requestsTo(kDocumentsPath).empty());
  EXPECT_TRUE(requestsTo(kPullPath).empty());
  EXPECT_EQ(requestsTo(kDocumentFile).size(), 2u);
  auto p = host->progress();
  EXPECT_EQ(p.Found, 2);
  EXPECT_EQ(p.Saved, 2);
  EXPECT_EQ(p.Stage, kDone);
  for (const auto& s : host->stages()) EXPECT_NE(s, kRefreshing);
}

TEST_F(SyncJobTest, MissingModeOverAnEmptyArchiveEndsDoneWithZeroCounters) {
  serve(downloadData(purchases(2)));
  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "missing");

  auto all = server().requests();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  auto p = host->progress();
  // With nothing archived there is nothing to do: no request at all, and a done stage with every
  // counter at zero.
  EXPECT_EQ(p, stageOnly(false, kDone));
}

TEST_F(SyncJobTest, RowsWithAnOriginalAreNotDownloadedAgain) {
  serve(downloadData(purchases(2)));
  run(downloadAccount(), "purchase", "2025-01-01", "2025-01-31", "sync");
  ASSERT_EQ(host->progress().Saved, 2);
  ASSERT_TRUE(server().clearRequests());
  // A new host so that the second run's stages and counters are its own.
  host = std::make_unique<RecordingHost>();

  run(downloadAccount(), "purchase", "2025-01-01", "2025-01-31", "sync");

  // The first run saved both originals, so the second run finds both rows but downloads neither.
  EXPECT_TRUE(requestsTo(kDocumentFile).empty());
  for (const auto& s : host->stages()) EXPECT_FALSE(s.starts_with(sync::kStageDownload)) << s;
  auto p = host->progress();
  EXPECT_EQ(p.Found, 2);
  EXPECT_EQ(p.Saved, 0);
  EXPECT_EQ(p.Stage, kDone);
}

// ---- failures --------------------------------------------------------------

TEST_F(SyncJobTest, NonStopRefreshFailureSkipsOnlyThatKindsDownloads) {
  auto invs = purchases(2);
  ServerInvoice sold;
  sold.id = 300;
  sold.kind = "sold";
  invs.push_back(sold);
  serve(downloadData(invs));
  archive_(downloadAccount(), "purchase", {invs[0]});  // archived before: not downloaded now
  queue(
      R"({"path":")" + kDocumentsPath +
      R"(","rpc_error":{"message":"Odoo Server Error","data":{"name":"odoo.exceptions.AccessError","message":"Không có quyền"}}})");

  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "sync");

  // The fault hits the first list request, purchase, so purchase downloads are skipped, including
  // the archived row. Only the sold invoice 300 is fetched.
  auto files = requestsTo(kDocumentFile);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Path, kDocumentFile + "300/xml");
  auto p = host->progress();
  EXPECT_EQ(p.Errors, std::vector<std::string>{"ZOVA: Không có quyền"});
  EXPECT_EQ(p.Found, 1);
  EXPECT_EQ(p.Saved, 1);
  EXPECT_EQ(p.Stage, kPartial);
  EXPECT_EQ(archived(downloadAccount(), "purchase").size(), 1u);  // the old list stays
}

TEST_F(SyncJobTest, ElevenFailedDownloadsKeepTenLinesAndCountEleven) {
  auto invs = purchases(11);
  // Every original fails validation, so each of the eleven downloads counts as failed.
  for (auto& inv : invs) inv.badOriginal = true;
  serve(downloadData(invs));

  run(downloadAccount(), "purchase", "2025-01-01", "2025-01-31", "sync");

  auto p = host->progress();
  EXPECT_EQ(p.Failed, 11);
  ASSERT_EQ(p.Errors.size(), 10u);
  // Newest first: the list's order is date descending.
  EXPECT_EQ(p.Errors[0], "C25TAA/110 · Tệp nguồn chưa chứa XML hợp lệ khớp MST, ký hiệu, số và ngày của hóa đơn.");
  EXPECT_EQ(requestsTo(kDocumentFile).size(), 11u);
  EXPECT_EQ(p.Stage, kPartial);  // the refreshed list was stored
}

TEST_F(SyncJobTest, FinalStageFollowsFailuresChangesAndSaves) {
  struct Case {
    std::string name;
    std::vector<bool> badOriginals;
    std::string mode;
    std::string stage;
  };
  // As the cases show, the stage is failed when downloads failed and nothing changed. It is
  // partial when something failed but a refresh or a save changed the archive. It is done when
  // nothing failed.
  const Case cases[] = {
      {"missing, every download fails", {true, true}, "missing", kFailed},
      {"sync, every download fails", {true, true}, "sync", kPartial},
      {"missing, one fails and one is saved", {true, false}, "missing", kPartial},
      {"missing, all saved", {false, false}, "missing", kDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto invs = purchases(static_cast<int>(c.badOriginals.size()), 700);
    for (std::size_t i = 0; i < invs.size(); ++i) invs[i].badOriginal = c.badOriginals[i];
    freshStore();
    serve(downloadData(invs));
    // All rows are archived beforehand, so missing mode has every one of them to download.
    archive_(downloadAccount(), "purchase", invs);

    run(downloadAccount(), "purchase", "2025-01-01", "2025-01-31", c.mode);

    EXPECT_EQ(host->progress().Stage, c.stage);
    EXPECT_FALSE(host->progress().Running);
  }
}

TEST_F(SyncJobTest, ExpiredSessionEndsTheJobAndSignsOff) {
  serve(downloadData(purchases(1)));
  // Sessions expire after sign-in, so the first request, the purchase list, meets the expired
  // session.
  ASSERT_TRUE(server().expireSessions());

  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "sync");

  EXPECT_EQ(requestsTo(kDocumentsPath).size(), 1u);  // "sold" is never reached
  EXPECT_EQ(host->remoteCleared(), 1);
  auto p = host->progress();
  // The expired-session text is the only error line, with no invoice prefix.
  EXPECT_EQ(p.Errors, std::vector<std::string>{errSessionExpired.text()});
  EXPECT_EQ(p.Stage, kFailed);
}

TEST_F(SyncJobTest, RateLimitedDownloadEndsTheJob) {
  serve(downloadData(purchases(3)));
  // Only the first file request gets a 429. The rate limit ends the job, so the other two files
  // are never tried and sold is never listed.
  queue(R"({"path":")" + kDocumentFile + R"(","status":429})");

  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "sync");

  EXPECT_EQ(requestsTo(kDocumentFile).size(), 1u);
  EXPECT_EQ(requestsTo(kDocumentsPath).size(), 1u);
  auto p = host->progress();
  // Downloads go newest first, so the failed file is 102's.
  EXPECT_EQ(p.Errors, std::vector<std::string>{"C25TAA/102 · " + errRateLimited.text()});
  EXPECT_EQ(p.Failed, 1);
  EXPECT_EQ(p.Saved, 0);
  // Unlike an expired session, a rate limit does not clear the remote.
  EXPECT_EQ(host->remoteCleared(), 0);
  EXPECT_EQ(p.Stage, kPartial);
}

// ---- cancellation ------------------------------------------------------------

TEST_F(SyncJobTest, CancelDuringDownloadsAddsNoLineAndKeepsWhatWasStored) {
  serve(downloadData(purchases(3)));
  // Newest first: 102 is downloaded first, then 101, which the server holds up.
  queue(R"({"path":")" + kDocumentFile + R"(101/xml","delay":3})");
  // Cancels 100 ms after 101's download starts, while the server holds that request back for 3
  // seconds.
  host->onStage = [&](const std::string& stage) {
    if (stage == std::string(sync::kStageDownload) + "C25TAA / 101") cancelAfter(100ms);
  };
  auto started = std::chrono::steady_clock::now();

  run(downloadAccount(), "purchase", "2025-01-01", "2025-01-31", "sync");

  auto p = host->progress();
  EXPECT_EQ(p.Stage, kStopped);
  EXPECT_EQ(p.Failed, 0);
  EXPECT_TRUE(p.Errors.empty());
  EXPECT_EQ(p.Saved, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);  // the download was aborted
  EXPECT_EQ(requestsTo(kDocumentFile).size(), 2u);
  auto rows = archived(downloadAccount());
  ASSERT_EQ(rows.size(), 3u);
  // Rows are listed newest first: 102 has its original and 101 does not.
  EXPECT_EQ(rows[0].ID, 102);
  EXPECT_TRUE(rows[0].HasXML);
  EXPECT_FALSE(rows[1].HasXML);
}

TEST_F(SyncJobTest, CancelDuringListRefreshAddsOneLineAndStoresNothing) {
  auto invs = purchases(2);
  serve(downloadData(invs));
  archive_(downloadAccount(), "purchase", {invs[0]});
  // The list request is delayed 5 seconds, and cancelling 200 ms into the refresh must abort it.
  queue(R"({"path":")" + kDocumentsPath + R"(","delay":5})");
  host->onStage = [&](const std::string& stage) {
    if (stage == kRefreshing) cancelAfter(200ms);
  };
  auto started = std::chrono::steady_clock::now();

  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "sync");

  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // the request was aborted
  auto p = host->progress();
  // The aborted request adds one no-connection line, unlike a cancel between downloads, which adds
  // none.
  EXPECT_EQ(p.Errors, std::vector<std::string>{kNoConnection});
  EXPECT_EQ(p.Stage, kStopped);
  EXPECT_TRUE(requestsTo(kDocumentFile).empty());
  // The previously archived list stays as it was.
  EXPECT_EQ(archived(downloadAccount()).size(), 1u);
}

TEST_F(SyncJobTest, AlreadyCancelledJobMakesNoRequest) {
  serve(downloadData(purchases(1)));
  // The token is stopped before the run, so the job must make no request and end stopped with
  // every counter at zero.
  stop.request_stop();
  run(downloadAccount(), "", "2025-01-01", "2025-01-31", "source");

  auto all = server().requests();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(host->progress(), stageOnly(false, kStopped));
}

}  // namespace
}  // namespace zova::testing
