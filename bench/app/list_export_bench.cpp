// The real zova-hoadon over a store of 50,000 invoices of one account and
// year (half purchase, half sold; every tenth with its original), driven over
// HTTP as the page does, request to last byte:
//   List/year    "list" of the whole year, 50,000 rows
//   List/month   "list" of March, about 4,200 of those rows
//   Export/year  "export" of the year as a workbook
// beside Python and SQLite doing the listing's work on the same rows
// (bench/archive/sqlite_reference.py) and openpyxl's write-only mode writing
// the same statement (bench/export/openpyxl_reference.py), both run by
// /usr/bin/python3 and timed by the scripts themselves.
//
// It also reads the program's resident memory from /proc/<pid>/status: idle,
// the peak during the first listing of the year and the size after it, then
// (with the peak reset through /proc/<pid>/clear_refs) the same for the
// first export, and for "detail" of an invoice whose original is about
// 20 MB (added to the run's copy of the store). At the end it prints a table
// with the ratios and the goals.
//
// The store is written once with the archive library and kept in
// build/bench-cache (ZOVA_BENCH_CACHE); each run starts the program on a copy.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/keys.h"
#include "core/records_json.h"
#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/program_runner.h"
#include "support/sample_invoice.h"
#include "support/raw_http.h"
#include "support/scratch.h"

namespace {

using namespace zova;
using namespace zova::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRows = 50000;
constexpr int kEveryOriginal = 10;  // one row in ten has its original
constexpr const char* kYearFrom = "2025-01-01";
constexpr const char* kYearTo = "2025-12-31";
constexpr const char* kMonthFrom = "2025-03-01";
constexpr const char* kMonthTo = "2025-03-31";
constexpr double kMiB = 1024.0 * 1024.0;

// Row `id` of the store: purchase for the first half, sold for the second,
// dates spread over the twelve months.
Invoice storedRow(int id) {
  bool sold = id > kRows / 2;
  char date[16];
  std::snprintf(date, sizeof date, "2025-%02d-%02d", id % 12 + 1, id % 28 + 1);
  return sampleInvoice({.id = id,
                        .kind = sold ? "sold" : "purchase",
                        .date = date,
                        .number = std::to_string(100000 + id),
                        .seller = sold ? "0101234567" : "0309876543",
                        .buyer = sold ? "0309876543-001" : "0101234567",
                        .partner = "Công ty TNHH Thương mại Dịch vụ Số " + std::to_string(id % 500),
                        .before = std::to_string(1250000 + id),
                        .tax = std::to_string(125000 + id / 10),
                        .total = std::to_string(1375000 + id + id / 10),
                        .code = "00A1B2C3D4E5F60718293A4B5C6D7E8F90",
                        .source = "tct"});
}

// A document with the header of `row` and no goods lines yet.
InvoiceDoc documentOf(const Invoice& row) {
  InvoiceDoc doc;
  doc.number = row.Number;
  doc.series = row.Series;
  doc.templateNo = row.Template;
  doc.date = row.Date;
  doc.seller = row.Seller;
  doc.buyer = row.Buyer;
  return doc;
}

// An original that matches `row`, with a few goods lines.
std::string originalOf(const Invoice& row) {
  InvoiceDoc doc = documentOf(row);
  const std::vector<Line> lines = sampleLines();
  for (int i = 0; i < 4; ++i) doc.lines.insert(doc.lines.end(), lines.begin(), lines.end());
  return invoiceDocument(doc);
}

bool hasOriginal(int id) { return id % kEveryOriginal == 1; }

// The row given a large original in each run's copy of the store.
constexpr int kLargeOriginalRow = 2;
constexpr std::size_t kLargeOriginalBytes = std::size_t{20} << 20;

// An original of about kLargeOriginalBytes that matches `row`: many lines.
std::string largeOriginalOf(const Invoice& row) {
  InvoiceDoc doc = documentOf(row);
  const std::vector<Line> lines = sampleLines();
  doc.lines = lines;
  const std::size_t perCopy = invoiceDocument(doc).size();
  for (std::size_t i = 1; i < kLargeOriginalBytes / perCopy; ++i)
    doc.lines.insert(doc.lines.end(), lines.begin(), lines.end());
  return invoiceDocument(doc);
}

// Gives kLargeOriginalRow its large original in the store file.
void addLargeOriginal(const fs::path& file) {
  auto db = store::open(file.string());
  if (!db) throw std::runtime_error(db.error().text());
  Identity id = sampleIdentity();
  Scope scope{id.UID, id.Accounts[0]};
  Invoice row = storedRow(kLargeOriginalRow);
  auto saved = (*db)->update([&](store::Tx& tx) -> Status {
    auto files = tx.bucket(archive::scopeKey(scope))->createBucketIfNotExists("files");
    if (!files) return fail(files.error());
    return (*files)->put(archive::originalKey(row), largeOriginalOf(row));
  });
  if (!saved) throw std::runtime_error(saved.error().text());
}

fs::path cacheFolder() {
  const char* set = std::getenv("ZOVA_BENCH_CACHE");
  return set != nullptr ? fs::path(set) : fs::path(ZOVA_BENCH_CACHE_DIR);
}

// The cached store, written when missing (into a temporary name first, so
// an interrupted run leaves nothing half-written behind).
fs::path cachedStore() {
  fs::path file = cacheFolder() / "list-50000-v1.db";
  if (fs::exists(file)) return file;
  fs::create_directories(cacheFolder());
  fs::path partial = file;
  partial += ".partial";
  fs::remove(partial);
  {
    auto db = store::open(partial.string());
    if (!db) throw std::runtime_error(db.error().text());
    archive::Archive archive(**db);
    Identity id = sampleIdentity();
    if (!archive.activate(id)) throw std::runtime_error("activate");
    Scope scope{id.UID, id.Accounts[0]};
    std::vector<Invoice> purchase, sold;
    for (int i = 1; i <= kRows; ++i) (i > kRows / 2 ? sold : purchase).push_back(storedRow(i));
    if (!archive.replace(scope, "purchase", kYearFrom, kYearTo, purchase) ||
        !archive.replace(scope, "sold", kYearFrom, kYearTo, sold)) {
      throw std::runtime_error("replace");
    }
    // The originals in one commit, straight into the scope's "files" bucket
    // (saving them one by one would make a durable commit each).
    auto saved = (*db)->update([&](store::Tx& tx) -> Status {
      auto files = tx.bucket(archive::scopeKey(scope))->createBucketIfNotExists("files");
      if (!files) return fail(files.error());
      for (int i = 1; i <= kRows; ++i) {
        if (!hasOriginal(i)) continue;
        Invoice row = storedRow(i);
        if (auto put = (*files)->put(archive::originalKey(row), originalOf(row)); !put) return put;
      }
      return {};
    });
    if (!saved) throw std::runtime_error(saved.error().text());
  }
  fs::rename(partial, file);
  return file;
}

// --- The program ----------------------------------------------------------

struct Running {
  std::unique_ptr<ProgramHome> home;
  std::unique_ptr<Program> program;
  std::string yearList, monthList, yearExport, largeDetail;
};

std::string apiRequest(const Program& p, const char* command, const std::string& body) {
  return rawRequest("POST", std::string("/api/") + command, p.host,
                    {"X-ZOVA-App: " + p.token, "Content-Type: application/json"}, body);
}

std::string periodInput(const char* from, const char* to) {
  return std::string(R"({"Account":"kho-12","Kind":"","From":")") + from + R"(","To":")" + to + R"("})";
}

Running& running() {
  static Running r = [] {
    Running made;
    made.home = std::make_unique<ProgramHome>();
    fs::create_directories(made.home->dataFolder());
    fs::copy_file(cachedStore(), made.home->storeFile());
    fs::permissions(made.home->storeFile(), fs::perms::owner_read | fs::perms::owner_write);
    addLargeOriginal(made.home->storeFile());
    made.program = std::make_unique<Program>(*made.home);
    if (!made.program->waitForWindow(std::chrono::seconds(60))) {
      throw std::runtime_error("the program did not start: " + made.program->standardError());
    }
    made.yearList = apiRequest(*made.program, "list", periodInput(kYearFrom, kYearTo));
    made.monthList = apiRequest(*made.program, "list", periodInput(kMonthFrom, kMonthTo));
    made.yearExport = apiRequest(*made.program, "export", periodInput(kYearFrom, kYearTo));
    made.largeDetail =
        apiRequest(*made.program, "detail", R"({"Account":"kho-12","ID":)" + std::to_string(kLargeOriginalRow) + "}");
    return made;
  }();
  return r;
}

// One answer as the client saw it: status, body, and when its first byte
// arrived.
struct Answer {
  int status = 0;
  std::string body;
  Clock::time_point firstByte;
};

// Sends one request on a new connection and reads the whole answer into a
// body sized once from Content-Length, so the client's own copying stays out
// of the figures.
std::optional<Answer> ask(const std::string& request) {
  RawConnection c(running().program->port);
  if (!c.connected() || !c.send(request)) return std::nullopt;
  Answer answer;
  std::string head;
  char chunk[65536];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    ssize_t n = ::recv(c.fd(), chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    if (head.empty()) answer.firstByte = Clock::now();
    head.append(chunk, static_cast<std::size_t>(n));
    headEnd = head.find("\r\n\r\n");
  }
  std::size_t length = 0;
  if (std::sscanf(head.c_str(), "HTTP/1.1 %d", &answer.status) != 1) return std::nullopt;
  std::size_t field = head.find("\r\nContent-Length: ");
  if (field == std::string::npos || field > headEnd) return std::nullopt;
  length = std::stoul(head.substr(field + 18));
  answer.body.resize(length);
  std::size_t have = std::min(length, head.size() - headEnd - 4);
  head.copy(answer.body.data(), have, headEnd + 4);
  while (have < length) {
    ssize_t n = ::recv(c.fd(), answer.body.data() + have, length - have, 0);
    if (n <= 0) return std::nullopt;
    have += static_cast<std::size_t>(n);
  }
  if (answer.status != 200) return std::nullopt;
  return answer;
}

// --- Memory -----------------------------------------------------------------

struct MemoryFigures {
  double idle = 0, listPeak = 0, afterList = 0, exportPeak = 0, afterExport = 0;
  double beforeDetail = 0, detailPeak = 0, afterDetail = 0;
  // Of the resident size at idle, after the commands: the program's own
  // memory (RssAnon) and the store file's mapped pages.
  double anonymous = 0, storeMapping = 0;
  std::size_t listBytes = 0, exportBytes = 0;
  bool measured = false;
};
MemoryFigures memory;

double residentMiB(bool peak) {
  auto m = residentMemory(running().program->pid());
  if (!m) throw std::runtime_error("cannot read the program's memory");
  return static_cast<double>(peak ? m->peak : m->now) / kMiB;
}

// Resets the peak resident size to the present one.
void resetPeak() { std::ofstream("/proc/" + std::to_string(running().program->pid()) + "/clear_refs") << "5"; }

// The resident size a moment after an answer, once the program is idle.
double settledMiB() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return residentMiB(false);
}

// Runs first, on the freshly started program: every figure is of a first
// command, as the accountant's first look at a year would be.
void measureMemory() {
  if (memory.measured) return;
  Running& r = running();
  memory.idle = settledMiB();
  resetPeak();
  auto list = ask(r.yearList);
  if (!list) throw std::runtime_error("the program does not answer the year's list");
  memory.listBytes = list->body.size();
  memory.listPeak = residentMiB(true);
  memory.afterList = settledMiB();
  resetPeak();
  auto exported = ask(r.yearExport);
  if (!exported) throw std::runtime_error("the program does not answer the export");
  memory.exportBytes = exported->body.size();
  memory.exportPeak = residentMiB(true);
  memory.afterExport = settledMiB();
  memory.beforeDetail = memory.afterExport;
  resetPeak();
  if (!ask(r.largeDetail)) throw std::runtime_error("the program does not answer the large original's detail");
  memory.detailPeak = residentMiB(true);
  memory.afterDetail = settledMiB();
  auto parts = residentMemory(r.program->pid());
  auto store = mappedFileResident(r.program->pid(), "hoa-don.db");
  if (!parts || !store) throw std::runtime_error("cannot read the program's memory");
  memory.anonymous = static_cast<double>(parts->anonymous) / kMiB;
  memory.storeMapping = static_cast<double>(*store) / kMiB;
  memory.measured = true;
}

// --- References -------------------------------------------------------------

// The stored rows and the originals' digests for the Python and SQLite
// reference, and the listed rows for openpyxl, written once per run.
struct ReferenceFiles {
  ReferenceFiles() {
    std::ofstream rowsOut(rows, std::ios::binary), filesOut(files, std::ios::binary);
    for (int id = 1; id <= kRows; ++id) {
      Invoice r = storedRow(id);
      rowsOut << toJSON(r) << '\n';
      if (hasOriginal(id)) {
        for (unsigned char c : archive::originalKey(r)) {
          filesOut << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        }
        filesOut << '\n';
      }
    }
  }
  ScratchFolder dir;
  std::string rows = dir.file("rows.jsonl");
  std::string files = dir.file("files.txt");
  std::string listed = dir.file("listed.json");
};

ReferenceFiles& referenceFiles() {
  static ReferenceFiles files;
  return files;
}

// Runs a reference script; its first printed number, in seconds, or a
// negative figure when it failed.
double runReference(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string out;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  int status = ::pclose(pipe);
  double seconds = -1;
  if (status != 0 || std::sscanf(out.c_str(), "%lf", &seconds) != 1) {
    std::fprintf(stderr, "reference failed (%d): %s\n%s\n", status, command.c_str(), out.c_str());
    return -1;
  }
  return seconds;
}

double sqliteReference(const char* from, const char* to) {
  ReferenceFiles& f = referenceFiles();
  return runReference("/usr/bin/python3 '" ZOVA_BENCH_SOURCE_DIR "/archive/sqlite_reference.py' '" + f.rows + "' '" +
                      f.files + "' '' " + from + " " + to + " 3");
}

// openpyxl writing the statement of the rows the program listed for the year.
double openpyxlReference() {
  auto list = ask(running().yearList);
  if (!list) return -1;
  // The answer is {"rows":[...],"updated":"..."}; the script reads the array.
  const std::string& body = list->body;
  std::size_t first = body.find('['), last = body.rfind(R"(],"updated")");
  if (first == std::string::npos || last == std::string::npos) return -1;
  std::ofstream(referenceFiles().listed, std::ios::binary) << std::string_view(body).substr(first, last + 1 - first);
  return runReference("/usr/bin/python3 '" ZOVA_BENCH_SOURCE_DIR "/export/openpyxl_reference.py' '" +
                      referenceFiles().listed + "'");
}

// --- Timing -----------------------------------------------------------------

struct Timing {
  double medianMs = 0, bestMs = 0, firstByteMs = 0, referenceMs = -1;
  std::size_t bytes = 0;
};
std::map<std::string, Timing> timings;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
  return v[v.size() / 2];
}

void timeRequests(benchmark::State& state, const std::string& name, const std::string& request) {
  try {
    measureMemory();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::vector<double> millis, firstBytes;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto sent = Clock::now();
    auto answer = ask(request);
    if (!answer) {
      state.SkipWithError("no answer");
      return;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    firstBytes.push_back(std::chrono::duration<double, std::milli>(answer->firstByte - sent).count());
    bytes = answer->body.size();
  }
  Timing& t = timings[name];
  t.medianMs = median(millis);
  t.bestMs = *std::ranges::min_element(millis);
  t.firstByteMs = median(firstBytes);
  t.bytes = bytes;
  state.counters["median_ms"] = t.medianMs;
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ListYear(benchmark::State& state) {
  timeRequests(state, "list/year", running().yearList);
  timings["list/year"].referenceMs = sqliteReference(kYearFrom, kYearTo) * 1000;
}
void BM_ListMonth(benchmark::State& state) {
  timeRequests(state, "list/month", running().monthList);
  timings["list/month"].referenceMs = sqliteReference(kMonthFrom, kMonthTo) * 1000;
}
void BM_ExportYear(benchmark::State& state) {
  timeRequests(state, "export/year", running().yearExport);
  timings["export/year"].referenceMs = openpyxlReference() * 1000;
}

const char* met(bool ok) { return ok ? "met" : "NOT met"; }

void printSummary() {
  std::printf("\n%-13s %12s %12s %12s %14s %10s %12s\n", "request", "ours median", "ours best", "first byte",
              "reference ms", "x faster", "answer MB");
  for (const auto& [name, t] : timings) {
    double ratio = t.referenceMs > 0 && t.medianMs > 0 ? t.referenceMs / t.medianMs : 0;
    std::printf("%-13s %12.1f %12.1f %12.1f %14.1f %10.1f %12.2f\n", name.c_str(), t.medianMs, t.bestMs, t.firstByteMs,
                t.referenceMs, ratio, static_cast<double>(t.bytes) / 1e6);
  }
  std::printf("(references: list, Python + SQLite doing the same work; export, openpyxl's write-only mode)\n");
  if (memory.measured) {
    std::printf("\nresident MiB: idle %.1f | year list peak %.1f, after %.1f | export peak %.1f, after %.1f\n",
                memory.idle, memory.listPeak, memory.afterList, memory.exportPeak, memory.afterExport);
    std::printf("resident MiB: detail of a %.0f MiB original: before %.1f, peak %.1f, after %.1f\n",
                static_cast<double>(kLargeOriginalBytes) / kMiB, memory.beforeDetail, memory.detailPeak,
                memory.afterDetail);
    std::printf("resident MiB after them: %.1f, of which the program's own (RssAnon) %.1f, the store mapping %.1f\n",
                memory.afterDetail, memory.anonymous, memory.storeMapping);
  }
  if (auto it = timings.find("list/year"); it != timings.end()) {
    std::printf("goal: year list at most 150 ms: %s (%.1f ms)\n", met(it->second.medianMs <= 150), it->second.medianMs);
  }
  if (auto it = timings.find("list/month"); it != timings.end()) {
    std::printf("goal: month list at most 25 ms: %s (%.1f ms)\n", met(it->second.medianMs <= 25), it->second.medianMs);
  }
  if (auto it = timings.find("export/year"); it != timings.end() && it->second.referenceMs > 0) {
    double ratio = it->second.referenceMs / it->second.medianMs;
    std::printf("goal: export at least 5x faster than openpyxl: %s (%.1fx)\n", met(ratio >= 5), ratio);
  }
  if (!memory.measured) return;
  double listRise = memory.listPeak - memory.idle, exportRise = memory.exportPeak - memory.idle;
  double after = std::max({memory.afterList, memory.afterExport, memory.afterDetail}) - memory.idle;
  std::printf("goal: list peak at most 120 MiB above idle: %s (%.1f)\n", met(listRise <= 120), listRise);
  std::printf("goal: export peak at most 150 MiB above idle: %s (%.1f)\n", met(exportRise <= 150), exportRise);
  std::printf("goal: after a command within 30 MiB of idle: %s (%.1f)\n", met(after <= 30), after);
}

}  // namespace

int main(int argc, char** argv) {
  // Only writes the cached store when it is missing and prints its path, for
  // the page's benchmark (bench/ui) to start the program on a copy.
  if (argc == 2 && std::string_view(argv[1]) == "--prepare-store") {
    std::puts(cachedStore().c_str());
    return 0;
  }
  benchmark::RegisterBenchmark("List/year", BM_ListYear)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List/month", BM_ListMonth)
      ->Iterations(30)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Export/year", BM_ExportYear)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
