// Inspecting a 30 MB invoice XML of 100,000 lines, plain and inside a zip,
// and the same invoice in shift_jis and in gb18030, next to a plain scan of
// the same bytes (and an inflate of the zip entry).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "inspect/charset.h"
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

// 100,000 lines whose names repeat `text`, bytes of the document's encoding.
std::string encodedDocument(const std::string& encoding, const std::string& text) {
  InvoiceDoc d;
  d.lines.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    d.lines.push_back(zova::Line{"Hang " + std::to_string(i) + " " + text, "kg", std::to_string(i % 50 + 1), "125000",
                                 "250000", "10%"});
  }
  return zova::testing::invoiceDocument(d, encoding);
}

// 108 bytes: 日本お米 thirteen times, then four half-width katakana.
const std::string& shiftJISDocument() {
  static const std::string doc = [] {
    std::string text;
    for (int i = 0; i < 13; ++i) text += "\x93\xfa\x96\x7b\x82\xa8\x95\xc4";
    return encodedDocument("shift_jis", text + "\xb1\xb2\xb3\xb4");
  }();
  return doc;
}

// 108 bytes: 中文大米 thirteen times, then U+10000, a four-byte sequence.
const std::string& gb18030Document() {
  static const std::string doc = [] {
    std::string text;
    for (int i = 0; i < 13; ++i) text += "\xd6\xd0\xce\xc4\xb4\xf3\xc3\xd7";
    return encodedDocument("gb18030", text + "\x90\x30\x81\x30");
  }();
  return doc;
}

const std::string& bigZip() {
  static const std::string zip = zova::testing::buildZip({{"readme.txt", "hóa đơn"}, {"hd.xml", bigDocument(), true}});
  return zip;
}

void inspect(benchmark::State& state, const std::string& file, const char* kind, const std::string& document) {
  zova::Invoice row = zova::testing::matchingRow();
  for (auto _ : state) {
    auto got = zova::inspect::inspectOriginal(file, row);
    if (!got || got->kind != kind || got->lines.size() != 100000) state.SkipWithError("no match");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["MB"] = static_cast<double>(document.size()) / 1e6;
}

void BM_InspectXML(benchmark::State& state) { inspect(state, bigDocument(), "xml", bigDocument()); }
void BM_InspectZip(benchmark::State& state) { inspect(state, bigZip(), "zip", bigDocument()); }
void BM_InspectShiftJIS(benchmark::State& state) { inspect(state, shiftJISDocument(), "xml", shiftJISDocument()); }
void BM_InspectGB18030(benchmark::State& state) { inspect(state, gb18030Document(), "xml", gb18030Document()); }

// The decoding alone, the share of the two above that is new.
void decode(benchmark::State& state, const std::string& document, const char* encoding) {
  for (auto _ : state) {
    auto text = zova::inspect::decodeToUTF8(document, encoding);
    if (!text) state.SkipWithError("no decoder");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void BM_DecodeShiftJIS(benchmark::State& state) { decode(state, shiftJISDocument(), "shift_jis"); }
void BM_DecodeGB18030(benchmark::State& state) { decode(state, gb18030Document(), "gb18030"); }

// Reference: one pass over the same bytes counting tag openings.
void plainScan(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) benchmark::DoNotOptimize(std::count(doc.begin(), doc.end(), '<'));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_PlainScanReference(benchmark::State& state) { plainScan(state, bigDocument()); }
void BM_PlainScanShiftJISReference(benchmark::State& state) { plainScan(state, shiftJISDocument()); }
void BM_PlainScanGB18030Reference(benchmark::State& state) { plainScan(state, gb18030Document()); }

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
BENCHMARK(BM_InspectShiftJIS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShiftJIS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanShiftJISReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectGB18030)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGB18030)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanGB18030Reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
