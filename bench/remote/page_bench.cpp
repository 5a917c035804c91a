// Reading one page of the invoice list (150 records with "raw_data"): our
// answer decoding (exact number text, a generic tree) and the mapping into
// rows, against RapidJSON's bare SAX scan of the same bytes. The sync job
// reads every page of a period this way.
#include <benchmark/benchmark.h>

#include <rapidjson/reader.h>

#include <string>

#include "remote/envelope.h"
#include "remote/invoice_record.h"
#include "remote/result_target.h"

namespace {

// Sets both how many records the page holds and the items counted per iteration, so the two
// benchmarks report items on the same base.
constexpr int kRecords = 150;

// Builds a JSON-RPC answer whose result array holds kRecords objects; ids run from 100000 to
// 100149, and the invoice day is 10 + i % 20, so record 25 is dated "2025-03-15"; raw_data mixes
// integers with decimals such as 1250000.00.
std::string pageAnswer() {
  std::string out = R"({"jsonrpc":"2.0","id":1,"result":[)";
  for (int i = 0; i < kRecords; ++i) {
    // A comma goes before every record but the first, so the array stays valid JSON.
    if (i) out += ",";
    std::string id = std::to_string(100000 + i);
    out += R"({"id":)" + id + R"(,"company_id":[12,"Công ty TNHH Thương mại Minh An"],"invoice_date":"2025-03-)" +
           std::to_string(10 + i % 20) + R"(","direction":"purchase","seller_vat":"0101234567",)" +
           R"("buyer_vat":"0309876543-001","seller_name":"Công ty CP Văn phòng phẩm Hồng Hà",)" +
           R"("buyer_name":"Công ty TNHH Thương mại Minh An","template_code":"1","series":"C25TAA",)" +
           R"("invoice_number":")" + id +
           R"(","currency_code":"VND","invoice_code":"00A1B2C3D4E5F6","gdt_status":"1",)" +
           R"("raw_data":{"nbmst":"0101234567","nbten":"Công ty CP Văn phòng phẩm Hồng Hà","nmmst":"0309876543-001",)" +
           R"("nmten":"Công ty TNHH Thương mại Minh An","khmshdon":1,"khhdon":"C25TAA","shdon":)" + id +
           R"(,"tdlap":"2025-03-10T00:00:00","dvtte":"VND","tgtcthue":12500000,"tgtthue":1250000.00,)" +
           R"("tgtttbso":13750000.50,"tthai":1,"mhdon":"00A1B2C3D4E5F6","gdt_source":"portal"}})";
  }
  return out + "]}";
}

// Builds the page once, on the first call, so its construction falls outside the timed loops.
const std::string& page() {
  static const std::string p = pageAnswer();
  return p;
}

void BM_RapidJsonBareScan(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream ss(page().c_str());
    // Numbers come through as text, matching the exact number text of our decoder, and parsing
    // stops after the top-level value; BaseReaderHandler ignores every event, so only the scan
    // itself is measured.
    auto ok = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(ss, handler);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_RapidJsonBareScan)->Unit(benchmark::kMicrosecond);

void BM_DecodePageIntoRows(benchmark::State& state) {
  for (auto _ : state) {
    // Decodes the envelope, moves its result into records, then maps each record with the literals
    // "purchase" and "invoice_date"; a failure at either of the first two steps marks the run as
    // errored.
    auto envelope = zova::remote::decodeEnvelope(page());
    std::vector<zova::json::Value> records;
    if (!envelope || !zova::remote::readResult(std::move(*envelope->Result), records))
      state.SkipWithError("page did not decode");
    std::vector<zova::Invoice> rows;
    rows.reserve(records.size());
    for (const auto& r : records) rows.push_back(zova::remote::invoiceFromRecord(r, "purchase", "invoice_date"));
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_DecodePageIntoRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
