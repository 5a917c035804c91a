// End to end: the answers of "list", "detail" and "original" of the real
// program, byte for byte, on the fake server's sample fixture, against the
// answers saved in golden/. The program signs in, syncs every account of the
// fixture, and then answers a table of requests: every account, view and
// several periods, inputs it refuses, and every invoice's detail and
// original.
//
// The golden files were written by a program built before the listing's
// answers were made faster; they pin the answers so that speed work cannot
// change a byte. To write them anew (only when an answer is meant to change):
//   ZOVA_WRITE_GOLDEN=<folder> ctest -R ArchiveAnswers
// and ZOVA_TEST_PROGRAM=<binary> runs the requests against another build.
// Built with ZOVA_UNDER_WINE, the same requests go to the Windows build's
// program under Wine (see WindowsBuild in support/program_runner.h).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "fakeserver/fake_server.h"
#include "support/program_runner.h"
#include "support/scratch.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFixedPort = 47843;
// The sample fixture's invoices are dated from September to December 2026.
constexpr const char* kFirstDay = "2026-09-01";
constexpr const char* kLastDay = "2026-12-31";

struct Request {
  std::string command;
  std::string input;
};

// One answer as it is compared: status, the headers a download carries, and
// the body.
struct Answer {
  int status = 0;
  std::string type, disposition, body;
};

std::string scopeInput(const std::string& account, const std::string& kind, const std::string& from,
                       const std::string& to) {
  std::string input = R"({"Account":)";
  json::appendString(input, account);
  input += R"(,"Kind":)";
  json::appendString(input, kind);
  input += R"(,"From":)";
  json::appendString(input, from);
  input += R"(,"To":)";
  json::appendString(input, to);
  return input + "}";
}

std::string idInput(const std::string& account, std::int64_t id) {
  std::string input = scopeInput(account, "", kFirstDay, kLastDay);
  input.pop_back();
  return input + R"(,"ID":)" + std::to_string(id) + "}";
}

// The time of the sync that wrote a listing ("updated") changes with every
// run; it is replaced by a fixed text, once its place is found.
std::string withoutSyncTime(const std::string& body) {
  constexpr std::string_view field = R"("updated":")";
  auto at = body.rfind(field);
  if (at == std::string::npos) return body;
  auto start = at + field.size();
  auto end = body.find('"', start);
  if (end == std::string::npos || end == start) return body;
  return body.substr(0, start) + "(the sync's time)" + body.substr(end);
}

// The golden file of one command: for each request, a line naming it, a line
// with the status, content type, disposition and body size, then the body
// and a newline.
std::string record(const Request& r, const Answer& a) {
  return "== " + r.command + " " + r.input + "\nstatus " + std::to_string(a.status) + " type " + a.type +
         " disposition " + a.disposition + " bytes " + std::to_string(a.body.size()) + "\n" + a.body + "\n";
}

// Splits a golden file back into its records, in order.
std::vector<std::string> records(const std::string& file) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < file.size()) {
    auto statusLine = file.find('\n', at);
    auto sizeEnd = statusLine == std::string::npos ? statusLine : file.find('\n', statusLine + 1);
    if (sizeEnd == std::string::npos) break;
    auto bytesAt = file.rfind(" bytes ", sizeEnd);
    std::size_t size = std::stoul(file.substr(bytesAt + 7, sizeEnd - bytesAt - 7));
    std::size_t end = sizeEnd + 1 + size + 1;
    out.push_back(file.substr(at, end - at));
    at = end;
  }
  return out;
}

// Where two texts first differ, with a little of each around it.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::size_t from = i < 60 ? 0 : i - 60;
  return "first difference at byte " + std::to_string(i) + "\n  golden: ..." + want.substr(from, 160) +
         "\n  now:    ..." + got.substr(from, 160);
}

fs::path goldenFolder() { return fs::path(ZOVA_GOLDEN_DIR); }

class ArchiveAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ServerOptions options;
#ifdef ZOVA_UNDER_WINE
    auto windows = windowsBuild();
    if (!windows) GTEST_SKIP() << windows.error();
    options.CertsDir = windows->certs.string();
    home = std::make_unique<ProgramHome>(*windows);
#else
    if (buildOrigin() != "https://127.0.0.1:" + std::to_string(kFixedPort) || buildCAFile() != fake::caFile()) {
      GTEST_SKIP() << "the program is not built for the fake server (configure with ZOVA_ORIGIN="
                   << "https://127.0.0.1:" << kFixedPort << " and ZOVA_CA_FILE=" << fake::caFile() << ")";
    }
    home = std::make_unique<ProgramHome>();
#endif
    options.Port = kFixedPort;
    options.FixtureFile = fake::sampleFixture();
    auto started = fake::FakeServer::start(options);
    ASSERT_TRUE(started) << "the fake server did not start on port " << kFixedPort;
    server = std::move(*started);
    program = std::make_unique<Program>(*home);
    ASSERT_TRUE(program->waitForWindow(60s)) << program->standardError();
  }

  Answer ask(const Request& r) {
    httplib::Client c("127.0.0.1", program->port);
    c.set_read_timeout(30, 0);
    auto res = c.Post("/api/" + r.command, {{"X-ZOVA-App", program->token}}, r.input, "application/json");
    Answer a;
    if (!res) return a;
    a.status = res->status;
    a.type = res->get_header_value("Content-Type");
    a.disposition = res->get_header_value("Content-Disposition");
    a.body = res->body;
    return a;
  }

  std::string call(const std::string& command, const std::string& input) {
    Answer a = ask({command, input});
    return std::to_string(a.status) + " " + a.body;
  }

  // Runs one sync and waits, polling "state" as the page does, for its end.
  void syncAll(const std::string& account, const std::string& mode) {
    std::string input = scopeInput(account, "", kFirstDay, kLastDay);
    input.pop_back();
    ASSERT_EQ(call("sync", input + R"(,"Mode":")" + mode + R"("})"), "200 true\n") << account << " " << mode;
    for (int i = 0; i < 600; ++i) {
      auto s = json::parse(ask({"state", "{}"}).body);
      ASSERT_TRUE(s);
      const json::Value* progress = s->find("progress");
      if (progress && progress->find("Running") && !progress->find("Running")->asBool()) return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the sync of " << account << " did not end";
  }

  // The keys of the signed-in identity's accounts.
  std::vector<std::string> accounts() {
    std::vector<std::string> keys;
    auto s = json::parse(ask({"state", "{}"}).body);
    if (!s || !s->find("identity") || !s->find("identity")->find("Accounts")) return keys;
    for (const auto& a : s->find("identity")->find("Accounts")->items()) keys.push_back(a.find("Key")->text());
    return keys;
  }

  // The IDs a listing answered, in its order.
  static std::vector<std::int64_t> idsOf(const std::string& body) {
    std::vector<std::int64_t> ids;
    auto v = json::parse(body);
    if (!v || !v->find("rows")) return ids;
    for (const auto& row : v->find("rows")->items()) ids.push_back(std::stoll(row.find("ID")->text()));
    return ids;
  }

  // Compares each request's answer with its record in golden/<name>.txt, or
  // writes that file when ZOVA_WRITE_GOLDEN names a folder.
  void compare(const std::string& name, const std::vector<Request>& requests) {
    std::string now;
    std::vector<std::string> got;
    for (const auto& r : requests) {
      Answer a = ask(r);
      ASSERT_NE(a.status, 0) << "no answer to " << r.command << " " << r.input;
      if (r.command == "list") a.body = withoutSyncTime(a.body);
      got.push_back(record(r, a));
      now += got.back();
    }
    if (const char* folder = std::getenv("ZOVA_WRITE_GOLDEN")) {
      std::ofstream(fs::path(folder) / (name + ".txt"), std::ios::binary) << now;
      GTEST_SKIP() << "wrote " << requests.size() << " answers to " << folder;
    }
    auto file = readFile(goldenFolder() / (name + ".txt"));
    ASSERT_TRUE(file) << "no golden file " << name << ".txt";
    std::vector<std::string> want = records(*file);
    ASSERT_EQ(want.size(), got.size()) << "the golden file " << name << ".txt holds another table of requests";
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Request& r = requests[i];
      EXPECT_EQ(want[i].substr(0, want[i].find('\n')), "== " + r.command + " " + r.input)
          << "golden record " << i << " is of another request";
      if (want[i] != got[i]) {
        ADD_FAILURE() << "the answer to " << r.command << " " << r.input << " differs from golden/" << name
                      << ".txt: " << firstDifference(want[i], got[i]);
      }
    }
  }

  // Signs in as the fixture's accounting user and brings every account's
  // invoices of the fixture's months into the archive.
  void prepareArchive() {
    ASSERT_EQ(call("login", R"({"Username":"demo","Password":"demo"})"), "200 true\n");
    for (const auto& account : accounts()) {
      syncAll(account, "sync");
      if (account.starts_with("kho-")) syncAll(account, "source");  // invoices only the tax portal lists
    }
  }

  std::unique_ptr<fake::FakeServer> server;
  std::unique_ptr<ProgramHome> home;
  std::unique_ptr<Program> program;
};

TEST_F(ArchiveAnswers, ListingsAreTheSavedAnswersByteForByte) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive());
  std::vector<std::string> keys = accounts();
  ASSERT_FALSE(keys.empty());
  struct Period {
    const char* from;
    const char* to;
  };
  const Period periods[] = {
      {kFirstDay, kLastDay},         // every invoice
      {"2026-10-01", "2026-10-31"},  // one month
      {"2026-09-11", "2026-09-11"},  // one day
      {"2026-11-15", "2026-12-10"},  // across a month's end
      {"2025-01-01", "2025-12-31"},  // nothing stored
  };
  std::vector<Request> requests;
  for (const auto& account : keys) {
    for (const char* kind : {"", "purchase", "sold"}) {
      for (const auto& p : periods) requests.push_back({"list", scopeInput(account, kind, p.from, p.to)});
    }
  }
  // Inputs that are refused or match nothing.
  requests.push_back({"list", scopeInput(keys[0], "", "2026-12-31", "2026-09-01")});
  requests.push_back({"list", scopeInput(keys[0], "", "2026-13-01", "2026-12-31")});
  requests.push_back({"list", scopeInput(keys[0], "other", kFirstDay, kLastDay)});
  requests.push_back({"list", scopeInput("kho-999", "", kFirstDay, kLastDay)});
  requests.push_back({"list", "{}"});
  compare("list", requests);
}

TEST_F(ArchiveAnswers, DetailsAndOriginalsAreTheSavedAnswersByteForByte) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive());
  std::vector<Request> details, originals;
  for (const auto& account : accounts()) {
    std::vector<std::int64_t> ids = idsOf(ask({"list", scopeInput(account, "", kFirstDay, kLastDay)}).body);
    ids.push_back(999999);  // no such invoice
    for (std::int64_t id : ids) {
      details.push_back({"detail", idInput(account, id)});
      originals.push_back({"original", idInput(account, id)});
    }
  }
  ASSERT_GT(details.size(), 20u) << "the fixture's invoices were not all synced";
  compare("detail", details);
  compare("original", originals);
}

}  // namespace
}  // namespace zova::testing
