// Decoding stored invoice rows: our JSON rules (exact number text, folded
// member names, typed records) against RapidJSON's bare SAX scan of the same
// bytes. The archive decodes every row of a scope on every listing.
#include <benchmark/benchmark.h>

#include <rapidjson/reader.h>

#include "core/records_json.h"

namespace {

constexpr int kRows = 50000;

std::vector<std::string> sampleRows() {
  std::vector<std::string> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    zova::Invoice inv;
    inv.ID = 100000 + i;
    inv.Kind = i % 2 ? "purchase" : "sold";
    inv.Date = "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    inv.Number = std::to_string(1000 + i);
    inv.Series = "C25TAA";
    inv.Template = "1";
    inv.Seller = "0101234567";
    inv.Buyer = "0309876543-001";
    inv.Partner = "Công ty TNHH Thương mại Dịch vụ Số " + std::to_string(i);
    inv.PartyTax = inv.Seller;
    inv.Currency = "VND";
    inv.Before = "12500000";
    inv.Tax = "1250000";
    inv.Total = "13750000.50";
    inv.Status = "Hóa đơn mới";
    inv.Code = "00A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6";
    inv.Source = "gdt";
    rows.push_back(zova::toJSON(inv));
  }
  return rows;
}

const std::vector<std::string>& rows() {
  static const std::vector<std::string> r = sampleRows();
  return r;
}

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
