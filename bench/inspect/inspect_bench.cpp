// Inspecting a 30 MB invoice XML of 100,000 lines, plain and inside a zip,
// next to a plain scan of the same bytes (and an inflate of the zip entry).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "inspect/inspect.h"
#include "support/invoice_fixture.h"
#include "support/zip_builder.h"

namespace {

using zova::testing::InvoiceDoc;

const std::string& bigDocument() {
  static const std::string doc = [] {
    InvoiceDoc d;
    d.lines.reserve(100000);
    std::string filler(95, 'x');
    for (int i = 0; i < 100000; ++i) {
      d.lines.push_back(zova::Line{"Hàng hóa số " + std::to_string(i) + " " + filler, "cái", std::to_string(i % 50 + 1),
                                   "125000", "250000", "10%"});
    }
    return zova::testing::invoiceDocument(d);
  }();
  return doc;
}

const std::string& bigZip() {
  static const std::string zip = zova::testing::buildZip({{"readme.txt", "hóa đơn"}, {"hd.xml", bigDocument(), true}});
  return zip;
}

void inspect(benchmark::State& state, const std::string& file, const char* kind) {
  zova::Invoice row = zova::testing::matchingRow();
  for (auto _ : state) {
    auto got = zova::inspect::inspectOriginal(file, row);
    if (!got || got->kind != kind || got->lines.size() != 100000) state.SkipWithError("no match");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigDocument().size()));
  state.counters["MB"] = static_cast<double>(bigDocument().size()) / 1e6;
}

void BM_InspectXML(benchmark::State& state) { inspect(state, bigDocument(), "xml"); }
void BM_InspectZip(benchmark::State& state) { inspect(state, bigZip(), "zip"); }

// Reference: one pass over the same bytes counting tag openings.
void BM_PlainScanReference(benchmark::State& state) {
  const std::string& doc = bigDocument();
  for (auto _ : state) benchmark::DoNotOptimize(std::count(doc.begin(), doc.end(), '<'));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// Reference: inflating the zip entry alone into a buffer of its size.
void BM_InflateReference(benchmark::State& state) {
  const std::string& zip = bigZip();
  std::size_t start = zip.find("hd.xml") + 6;  // the entry's data follows its local header name
  std::string out(bigDocument().size(), '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + start));
    z.avail_in = static_cast<uInt>(zip.size() - start);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigDocument().size()));
}

BENCHMARK(BM_InspectXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
