// list of a scope holding 50,000 rows and replace of 10,000 rows, each next
// to the store's raw work on the same rows; the ratio is reported as a
// counter of the archive's benchmark. The listing of the year and of one
// month, encoded as the answer, also runs beside Python and SQLite doing the
// same work (sqlite_reference.py, run by /usr/bin/python3 and timed by the
// script itself).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/keys.h"
#include "core/records_json.h"
#include "core/json.h"
#include "support/sample_invoice.h"
#include "support/scratch.h"

namespace {

using namespace zova;
using zova::archive::Archive;
using zova::archive::originalKey;
using zova::archive::rowKey;

Scope scopeOf(const std::string& key) { return Scope{7, Account{key, "Công ty", "0101234567", "kho", 12}}; }

Invoice row(std::int64_t id, const char* kind) {
  char date[16];
  std::snprintf(date, sizeof date, "2025-%02d-%02d", static_cast<int>(id % 12) + 1, static_cast<int>(id % 28) + 1);
  return testing::sampleInvoice({.id = id,
                                 .kind = kind,
                                 .date = date,
                                 .number = std::to_string(100000 + id),
                                 .buyer = "0309876543-001",
                                 .partner = "Công ty TNHH Thương mại Dịch vụ Số " + std::to_string(id % 500),
                                 .before = "1250000",
                                 .tax = "125000",
                                 .total = "1375000",
                                 .code = "00A1B2C3D4E5F60718293A4B5C6D7E8F90",
                                 .source = "tct"});
}

std::vector<Invoice> rowsOf(const char* kind, std::int64_t first, int count) {
  std::vector<Invoice> rows;
  for (int i = 0; i < count; ++i) rows.push_back(row(first + i, kind));
  return rows;
}

// One store file shared by every benchmark: "u7/kho-1" holds 50,000 rows
// and 5,000 originals.
struct Bench {
  Bench() {
    db = std::move(*store::open(dir.file()));
    archive = std::make_unique<Archive>(*db);
    if (!archive->replace(scopeOf("kho-1"), "purchase", "2025-01-01", "2025-12-31", rowsOf("purchase", 1, 25000)) ||
        !archive->replace(scopeOf("kho-1"), "sold", "2025-01-01", "2025-12-31", rowsOf("sold", 25001, 25000))) {
      std::abort();
    }
    // Every tenth row has its original, so HasXML is worked out for real.
    auto st = db->update([&](store::Tx& tx) -> Status {
      auto files = tx.bucket("u7/kho-1")->createBucketIfNotExists("files");
      for (std::int64_t id = 1; id <= 50000; id += 10) {
        if (auto put = (*files)->put(originalKey(row(id, id <= 25000 ? "purchase" : "sold")), "<HDon/>"); !put)
          return put;
      }
      return {};
    });
    if (!st) std::abort();
  }
  ~Bench() {
    archive.reset();
    db.reset();
  }
  testing::ScratchFolder dir;
  std::unique_ptr<store::DB> db;
  std::unique_ptr<Archive> archive;
};

Bench& bench() {
  static Bench b;
  return b;
}

// The store's own walk over the same rows.
std::size_t rawScan(store::DB& db, const std::string& scope) {
  std::size_t sum = 0;
  auto st = db.view([&](store::Tx& tx) -> Status {
    return tx.bucket(scope)->bucket("rows")->forEach(
        [&](std::string_view k, std::optional<std::string_view> v) -> Status {
          sum += k.size() + v->size();
          return {};
        });
  });
  if (!st) std::abort();
  return sum;
}

template <class F>
double secondsPerRun(int runs, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_List50000(benchmark::State& state) {
  Bench& b = bench();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto listing = b.archive->list(scopeOf("kho-1"), "", "2025-01-01", "2025-12-31");
    if (!listing || listing->rows.size() != 50000) state.SkipWithError("list");
    benchmark::DoNotOptimize(listing);
  }
  double listSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(state.iterations());
  double scanSeconds = secondsPerRun(20, [&] { benchmark::DoNotOptimize(rawScan(*b.db, "u7/kho-1")); });
  state.counters["x_raw_scan"] = listSeconds / scanSeconds;
  auto check = b.archive->list(scopeOf("kho-1"), "", "2025-01-01", "2025-12-31");
  if (!check ||
      std::count_if(check->rows.begin(), check->rows.end(), [](const Invoice& r) { return r.HasXML; }) != 5000) {
    state.SkipWithError("originals not found");
  }
}

void BM_RawScan50000(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) benchmark::DoNotOptimize(rawScan(*b.db, "u7/kho-1"));
}

// The stored rows and the originals' digests as files for the Python
// reference, written once per run.
struct ReferenceFiles {
  ReferenceFiles() {
    std::ofstream rowsOut(rows, std::ios::binary), filesOut(files, std::ios::binary);
    for (std::int64_t id = 1; id <= 50000; ++id) {
      Invoice r = row(id, id <= 25000 ? "purchase" : "sold");
      rowsOut << toJSON(r) << '\n';
      if (id % 10 == 1) {
        for (unsigned char c : originalKey(r)) filesOut << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        filesOut << '\n';
      }
    }
  }
  testing::ScratchFolder dir;
  std::string rows = dir.file("rows.jsonl");
  std::string files = dir.file("files.txt");
};

// Python and SQLite listing the same rows: the best of three runs, in
// seconds, and the number of rows listed; a negative time when it failed.
std::pair<double, long> sqliteReference(const char* kind, const char* from, const char* to) {
  static ReferenceFiles files;
  const std::string command = "/usr/bin/python3 '" ZOVA_ARCHIVE_BENCH_DIR "/sqlite_reference.py' '" + files.rows +
                              "' '" + files.files + "' '" + kind + "' " + from + " " + to + " 3";
  FILE* pipe = ::popen(command.c_str(), "r");
  double seconds = -1;
  long count = 0;
  if (pipe == nullptr || std::fscanf(pipe, "%lf %ld", &seconds, &count) != 2) seconds = -1;
  if (pipe != nullptr && ::pclose(pipe) != 0) seconds = -1;
  return {seconds, count};
}

// The listing written as the answer's JSON, as the program does, so both
// sides do the same work; empty when it failed.
std::string listAsAnswer(Archive& archive, const char* from, const char* to) {
  json::Writer w;
  w.beginObject().key("rows");
  auto updated = archive.writeList(scopeOf("kho-1"), "", from, to, w,
                                   [&](std::size_t bytes) { w.out().reserve(w.out().size() + bytes + 64); });
  if (!updated) return {};
  w.key("updated").string(*updated).endObject();
  return w.take();
}

// The rows of an answer: each row is one object holding no other.
std::size_t rowsIn(const std::string& answer) {
  return static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '{')) - 1;
}

// Lists and encodes the period; counters give the rows, Python and SQLite's
// time for the same work and how many times faster ours is.
void listBesideSQLite(benchmark::State& state, const char* from, const char* to) {
  Bench& b = bench();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string answer = listAsAnswer(*b.archive, from, to);
    if (answer.empty()) state.SkipWithError("list");
    benchmark::DoNotOptimize(answer.data());
  }
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                static_cast<double>(state.iterations());
  std::size_t rows = rowsIn(listAsAnswer(*b.archive, from, to));
  auto [reference, referenceRows] = sqliteReference("", from, to);
  if (reference < 0) state.SkipWithError("the Python and SQLite reference failed");
  if (static_cast<std::size_t>(referenceRows) != rows) state.SkipWithError("the reference listed other rows");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["ref_sqlite_ms"] = reference * 1000;
  state.counters["x_faster"] = reference / ours;
}

void BM_ListYearEncoded(benchmark::State& state) { listBesideSQLite(state, "2025-01-01", "2025-12-31"); }
void BM_ListMonthEncoded(benchmark::State& state) { listBesideSQLite(state, "2025-03-01", "2025-03-31"); }

const std::vector<Invoice>& tenThousand() {
  static const std::vector<Invoice> rows = rowsOf("purchase", 1, 10000);
  return rows;
}

// The store's own write of the same 10,000 encoded rows, one commit.
void rawPut(store::DB& db, const std::vector<std::string>& encoded) {
  auto st = db.update([&](store::Tx& tx) -> Status {
    auto scope = tx.createBucketIfNotExists("raw/kho-2");
    auto rows = (*scope)->createBucketIfNotExists("rows");
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      if (auto put = (*rows)->put(rowKey(static_cast<std::int64_t>(i + 1)), encoded[i]); !put) return put;
    }
    return {};
  });
  if (!st) std::abort();
}

void BM_Replace10000(benchmark::State& state) {
  Bench& b = bench();
  std::vector<std::string> encoded;
  for (const Invoice& r : tenThousand()) encoded.push_back(toJSON(r));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!b.archive->replace(scopeOf("kho-2"), "purchase", "2025-01-01", "2025-12-31", tenThousand())) {
      state.SkipWithError("replace");
    }
  }
  double replaceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
  double putSeconds = secondsPerRun(5, [&] { rawPut(*b.db, encoded); });
  state.counters["x_raw_put"] = replaceSeconds / putSeconds;
}

void BM_RawPut10000(benchmark::State& state) {
  Bench& b = bench();
  std::vector<std::string> encoded;
  for (const Invoice& r : tenThousand()) encoded.push_back(toJSON(r));
  for (auto _ : state) rawPut(*b.db, encoded);
}

BENCHMARK(BM_List50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListYearEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMonthEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScan50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replace10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPut10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
