// The statement of 50,000 invoices: exportXLSX (libxlsxwriter, in memory)
// next to openpyxl's write-only mode writing the same sheet, run through the
// system Python and timed by the script itself. BM_ExportXLSXMemory gives the
// process's peak resident size during one export above the size before it,
// and the resident size after it, from /proc/self/status.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/records_json.h"
#include "process_status.h"
#include "export/xlsx_statement.h"
#include "support/sample_invoice.h"

namespace {

constexpr int kRows = 50000;

std::vector<zova::Invoice> sampleRows() {
  std::vector<zova::Invoice> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(zova::testing::sampleInvoice({
        .id = 100000 + i,
        .kind = i % 3 ? "purchase" : "sold",
        .date = "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10),
        .number = std::to_string(1000 + i),
        .series = i % 2 ? "C25TAA" : "K25TXY",
        .partner = "Công ty TNHH Thương mại Dịch vụ Số " + std::to_string(i % 700),
        .partyTax = "0101" + std::to_string(234567 + i % 700),
        .before = std::to_string(12500000 + i) + ".25",
        .tax = std::to_string(1250000 + i),
        .total = i % 50 ? std::to_string(13750000 + i) + ".5" : "",
        .status = i % 10 ? "Hóa đơn mới" : "Hóa đơn thay thế",
        .code = "00A1B2C3D4E5F6" + std::to_string(i),
        .hasXML = i % 4 != 0,
    }));
  }
  return rows;
}

const std::vector<zova::Invoice>& rows() {
  static const std::vector<zova::Invoice> r = sampleRows();
  return r;
}

// The whole statement, or (with a search text) the rows whose lower-cased
// fields contain it: every row is lower-cased and searched, one in ten kept.
void exportRows(benchmark::State& state, const zova::Input& in) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto book = zova::statement::exportXLSX(rows(), in);
    if (!book) {
      state.SkipWithError(book.error().text().c_str());
      return;
    }
    bytes = book->size();
    benchmark::DoNotOptimize(book->data());
  }
  state.counters["rows"] = kRows;
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExportXLSX(benchmark::State& state) { exportRows(state, zova::Input{}); }
BENCHMARK(BM_ExportXLSX)->Unit(benchmark::kMillisecond);

void BM_ExportXLSXSearched(benchmark::State& state) {
  zova::Input in;
  in.Query = "HÓA ĐƠN THAY";
  exportRows(state, in);
}
BENCHMARK(BM_ExportXLSXSearched)->Unit(benchmark::kMillisecond);

using zova::bench::statusMB;

// Resets the peak resident size to the current one (Linux's clear_refs).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

void BM_ExportXLSXMemory(benchmark::State& state) {
  const std::vector<zova::Invoice>& all = rows();
  double peakAbove = 0, afterAbove = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    double before = statusMB("VmRSS");
    if (!resetPeak()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    {
      auto book = zova::statement::exportXLSX(all, zova::Input{});
      if (!book) state.SkipWithError(book.error().text().c_str());
      benchmark::DoNotOptimize(book->data());
    }
    peakAbove = statusMB("VmHWM") - before;
    afterAbove = statusMB("VmRSS") - before;
  }
  state.counters["peak_mb_above_before"] = peakAbove;
  state.counters["after_mb_above_before"] = afterAbove;
}
BENCHMARK(BM_ExportXLSXMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The rows as a JSON array in a scratch file, for the Python reference.
std::string writeRowsFile() {
  char path[] = "/tmp/zova-export-bench-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream out(path, std::ios::binary);
  out << '[';
  for (std::size_t i = 0; i < rows().size(); ++i) {
    if (i > 0) out << ',';
    out << zova::toJSON(rows()[i]);
  }
  out << ']';
  return path;
}

void BM_OpenpyxlWriteOnlyReference(benchmark::State& state) {
  const std::string path = writeRowsFile();
  if (path.empty()) {
    state.SkipWithError("cannot write the rows file");
    return;
  }
  const std::string command = "/usr/bin/python3 '" ZOVA_EXPORT_BENCH_DIR "/openpyxl_reference.py' '" + path + "'";
  double bytes = 0;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &seconds, &bytes) != 2) seconds = -1;
    if (pipe != nullptr && ::pclose(pipe) != 0) seconds = -1;
    if (seconds < 0) {
      state.SkipWithError("the openpyxl reference failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(path.c_str());
  state.counters["rows"] = kRows;
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_OpenpyxlWriteOnlyReference)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
