// Decoding stored invoice rows: our JSON rules (exact number text, folded
// member names, typed records) against RapidJSON's bare SAX scan of the same
// bytes. The archive decodes every row of a scope on every listing.
#include <benchmark/benchmark.h>

#include <rapidjson/reader.h>

#include "core/records_json.h"
#include "support/sample_invoice.h"

namespace {

// Each benchmark handles this many rows per iteration, and SetItemsProcessed uses the same count,
// so the items per second are rows per second on both sides.
constexpr int kRows = 50000;

// Rows alternate purchase and sold, and every partner name is different. The date is pieced
// together from two digits: i = 12 gives month 1 + 12 % 9 = 4 and day "1" + "2", so "2025-04-12".
std::vector<std::string> sampleRows() {
  std::vector<std::string> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(zova::toJSON(zova::testing::sampleInvoice({
        .id = 100000 + i,
        .kind = i % 2 ? "purchase" : "sold",
        .date = "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10),
        .number = std::to_string(1000 + i),
        .buyer = "0309876543-001",
        .partner = "Công ty TNHH Thương mại Dịch vụ Số " + std::to_string(i),
        .partyTax = "0101234567",
        .before = "12500000",
        .tax = "1250000",
        .total = "13750000.50",
        .code = "00A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6",
        .source = "gdt",
    })));
  }
  return rows;
}

// Built on the first call and shared by all three benchmarks, so every side reads the same bytes.
const std::vector<std::string>& rows() {
  static const std::vector<std::string> r = sampleRows();
  return r;
}

// BaseReaderHandler accepts every event and does nothing with it, so this times only RapidJSON's
// tokenizing. Numbers are handed over as text, which matches the exact number rules, and parsing
// stops after the root value.
void BM_RapidJsonBareScan(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& row : rows()) {
      rapidjson::Reader reader;
      rapidjson::BaseReaderHandler<> handler;
      rapidjson::StringStream ss(row.c_str());
      auto ok = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(ss, handler);
      benchmark::DoNotOptimize(ok);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RapidJsonBareScan)->Unit(benchmark::kMillisecond);

// Builds a typed Invoice from each row, the same work the archive does for every row of a listing.
void BM_DecodeInvoiceRows(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& row : rows()) {
      auto inv = zova::decode<zova::Invoice>(row);
      benchmark::DoNotOptimize(inv);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecodeInvoiceRows)->Unit(benchmark::kMillisecond);

void BM_EncodeInvoiceRows(benchmark::State& state) {
  std::vector<zova::Invoice> decoded;
  // Every row is decoded once before the timed loop, and the result is dereferenced without a
  // check, so only encoding is measured.
  for (const auto& row : rows()) decoded.push_back(*zova::decode<zova::Invoice>(row));
  for (auto _ : state) {
    for (const auto& inv : decoded) {
      auto text = zova::toJSON(inv);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EncodeInvoiceRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
