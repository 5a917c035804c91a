// The zip of a year's originals: 50,000 invoice XML files of about 30 KB
// (ZOVA_ZIP_BENCH_ENTRIES to change the count) written by our ZipWriter
// next to Python's zipfile writing the same bytes under the same names at
// the same level, in the same run. The originals are generated once into a
// scratch file that both sides map, so they count in neither side's
// anonymous memory. Prints original MB/s, the ratio ours/Python, the zip
// sizes, the processor seconds of each side (on a shared machine the wall
// time depends on the other programs; the processor time less so), and the
// peak of our resident anonymous memory (RssAnon, sampled) while writing,
// above the level before. Ours includes flushing the file to disk, which
// zipfile does not do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_status.h"
#include "export/original_names.h"
#include "export/zip_file.h"

namespace {

namespace fs = std::filesystem;
using zova::statement::ZipEntry;

// The word lists below supply varied Vietnamese text, so the XML compresses like real originals
// and not like a repeated block.
constexpr const char* kSellers[] = {
    "Công ty TNHH Thương mại Dịch vụ Hoàng Long", "Công ty Cổ phần Xây dựng Sông Đà 9",
    "Doanh nghiệp tư nhân Phúc Thịnh",           "Công ty TNHH Một thành viên Điện lực Miền Nam",
    "Công ty Cổ phần Thực phẩm Á Châu",          "Hợp tác xã Nông nghiệp Tân Phú"};
constexpr const char* kGoods[] = {
    "Xi măng PCB40 bao 50kg", "Thép cuộn phi 6 Hòa Phát", "Dịch vụ vận chuyển hàng hóa nội địa",
    "Giấy in A4 Double A 80gsm", "Nước uống đóng chai 500ml", "Bảo trì máy điều hòa Daikin",
    "Cà phê rang xay Buôn Ma Thuột", "Gạo ST25 túi 5kg", "Phí dịch vụ phần mềm kế toán tháng"};
constexpr const char* kUnits[] = {"Cái", "Bao", "Kg", "Lần", "Thùng", "Tháng", "Bộ"};
constexpr const char* kStreets[] = {"Nguyễn Trãi", "Lê Lợi", "Trần Hưng Đạo", "Điện Biên Phủ", "Hai Bà Trưng"};

// The original's text, together with the few invoice fields that originalEntryName needs to name
// its zip entry.
struct Generated {
  std::string xml;
  zova::Invoice invoice;
};

// Draws n characters from the 64-letter base64 alphabet, one random draw per character.
std::string base64Noise(std::mt19937& rng, std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kAlphabet[rng() % 64];
  return s;
}

// Picks one item of a fixed array; N comes from the array's type.
template <class T, std::size_t N>
const char* pick(std::mt19937& rng, const T (&list)[N]) {
  return list[rng() % N];
}

// One invoice-like original of about 30 KB: header, parties, goods lines
// with varied names and amounts, totals, and a signature with base64.
Generated generate(int index) {
  // The seed depends only on the index, so original i has the same bytes on every run.
  std::mt19937 rng(static_cast<unsigned>(index) * 2654435761u);
  Generated g;
  auto& inv = g.invoice;
  inv.Kind = index % 3 == 0 ? "sold" : "purchase";
  int month = 1 + index % 12, day = 1 + static_cast<int>(rng() % 28);
  char date[16];
  std::snprintf(date, sizeof date, "2025-%02d-%02d", month, day);
  inv.Date = date;
  inv.Series = std::string("C25T") + static_cast<char>('A' + rng() % 26) + static_cast<char>('A' + rng() % 26);
  inv.Number = std::to_string(1 + rng() % 9999999);
  // A 9-digit tax number; one draw in four adds the "-001" suffix.
  inv.PartyTax = std::to_string(100000000 + rng() % 900000000) + (rng() % 4 == 0 ? "-001" : "");
  std::string& x = g.xml;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HDon><DLHDon Id=\"DLHDon" + std::to_string(rng()) + "\">";
  x += "<TTChung><PBan>2.0.1</PBan><THDon>HÓA ĐƠN GIÁ TRỊ GIA TĂNG</THDon><KHMSHDon>1</KHMSHDon><KHHDon>" +
       inv.Series + "</KHHDon><SHDon>" + inv.Number + "</SHDon><NLap>" + inv.Date +
       "</NLap><DVTTe>VND</DVTTe><TGia>1</TGia><HTTToan>Tiền mặt/Chuyển khoản</HTTToan></TTChung>\n<NDHDon>";
  // The seller and the buyer each get a name, a tax number, an address and a phone number from the
  // same generator.
  for (const char* role : {"NBan", "NMua"}) {
    x += std::string("<") + role + "><Ten>" + pick(rng, kSellers) + " chi nhánh " + std::to_string(rng() % 60) +
         "</Ten><MST>" + std::to_string(100000000 + rng() % 900000000) + "</MST><DChi>Số " +
         std::to_string(1 + rng() % 500) + " đường " + pick(rng, kStreets) + ", phường " +
         std::to_string(1 + rng() % 20) + ", quận " + std::to_string(1 + rng() % 12) +
         ", TP Hồ Chí Minh</DChi><SDThoai>09" + std::to_string(10000000 + rng() % 89999999) + "</SDThoai></" + role +
         ">\n";
  }
  x += "<DSHHDVu>\n";
  // Kept as long long because one line can reach 500 × 9,999,999 = 4,999,999,500, which does not
  // fit in 32 bits.
  long long total = 0;
  // Goods lines are added until the text reaches 26,000 bytes. The line that crosses that size is
  // still added in full, so the exact size varies from one original to the next.
  for (int line = 1; x.size() < 26'000; ++line) {
    long long quantity = 1 + rng() % 500, price = 1000 + rng() % 9'999'000;
    total += quantity * price;
    x += "<HHDVu><TChat>1</TChat><STT>" + std::to_string(line) + "</STT><MHHDVu>SP" + std::to_string(rng() % 100000) +
         "</MHHDVu><THHDVu>" + pick(rng, kGoods) + " lô " + std::to_string(rng() % 1000) + "</THHDVu><DVTinh>" +
         pick(rng, kUnits) + "</DVTinh><SLuong>" + std::to_string(quantity) + "</SLuong><DGia>" +
         std::to_string(price) + "</DGia><TLCKhau>0</TLCKhau><STCKhau>0</STCKhau><ThTien>" +
         std::to_string(quantity * price) + "</ThTien><TSuat>" + (rng() % 2 ? "8%" : "10%") + "</TSuat></HHDVu>\n";
  }
  x += "</DSHHDVu><TToan><TgTCThue>" + std::to_string(total) + "</TgTCThue><TgTThue>" + std::to_string(total / 10) +
       "</TgTThue><TgTTTBSo>" + std::to_string(total + total / 10) +
       "</TgTTTBSo><TgTTTBChu>Một trăm hai mươi ba triệu đồng chẵn</TgTTTBChu></TToan></NDHDon></DLHDon>\n";
  // The signature block adds about 2,800 base64 characters, which hardly compress. Together with
  // the goods lines this brings each original to about 30 KB.
  x += "<DSCKS><NBan><Signature><SignedInfo><DigestValue>" + base64Noise(rng, 44) +
       "</DigestValue></SignedInfo><SignatureValue>" + base64Noise(rng, 344) +
       "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + base64Noise(rng, 2400) +
       "</X509Certificate></X509Data></KeyInfo></Signature></NBan></DSCKS></HDon>\n";
  return g;
}

int entryCount() {
  const char* v = std::getenv("ZOVA_ZIP_BENCH_ENTRIES");
  // std::atoi gives 0 for text that is not a number, so an unset, zero, negative or non-numeric
  // value falls back to 50,000.
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 50'000;
}

// The originals in one scratch file, mapped, with their sizes and names.
struct Originals {
  fs::path folder;
  std::vector<std::size_t> sizes;
  std::vector<std::string> names;
  const char* data = nullptr;
  std::size_t total = 0;

  Originals() {
    // The folder name includes the process id, so two runs at the same time do not write into the
    // same scratch folder.
    folder = fs::temp_directory_path() / ("zova-zip-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream blob(folder / "originals", std::ios::binary);
    std::ofstream list(folder / "names", std::ios::binary);
    zova::statement::UniqueNames unique;
    for (int i = 0, n = entryCount(); i < n; ++i) {
      Generated g = generate(i);
      blob << g.xml;
      sizes.push_back(g.xml.size());
      names.push_back(unique.unique(zova::statement::originalEntryName(g.invoice, "xml")));
      list << g.xml.size() << '\t' << names.back() << '\n';
      total += g.xml.size();
    }
    // The file is closed, which writes out every buffered byte, before `total` bytes of it are
    // mapped. Closing the descriptor afterwards leaves the mapping in place.
    blob.close();
    int fd = ::open((folder / "originals").c_str(), O_RDONLY);
    void* mapped = ::mmap(nullptr, total, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    data = static_cast<const char*>(mapped);
  }
  // Runs when the program exits, because the only instance is a function-local static. It unmaps
  // the data and deletes the scratch folder and anything left in it.
  ~Originals() {
    ::munmap(const_cast<char*>(data), total);
    fs::remove_all(folder);
  }
};

// Both benchmarks call this before their timed loop, so generating and writing the originals is
// never part of a measured time.
Originals& originals() {
  static Originals o;
  return o;
}

using zova::bench::statusMB;

// The highest RssAnon seen every few milliseconds while it lives.
class PeakSampler {
 public:
  // The thread starts as soon as the sampler is built and reads RssAnon every 5 ms. A rise and
  // fall shorter than that can be missed.
  PeakSampler() : thread_([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        double now = statusMB("RssAnon");
        if (now > peak_) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  // Stops and joins the sampling thread before reading, so the returned value is final. Call it at
  // most once: joining a second time throws. If it is never called, the jthread's destructor stops
  // and joins the thread.
  double peak() {
    thread_.request_stop();
    thread_.join();
    return peak_;
  }

 private:
  // Declared before thread_, so it is set to zero before the thread that writes it starts.
  std::atomic<double> peak_{0};
  std::jthread thread_;
};

// Processor seconds (user and system) of every thread of this process.
double processorSeconds() {
  // RUSAGE_SELF counts every thread of the process, so the sampler's own small cost is included.
  // For example, 2 s and 500000 µs count as 2.5 s.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Level-1 results from both sides. Each benchmark fills its own fields, and printSummary reads
// them after all benchmarks have run.
struct Figures {
  double oursMBs = 0, pythonMBs = 0, oursCpu = 0, pythonCpu = 0, oursZipMB = 0, pythonZipMB = 0, peakAboveMB = 0;
};
Figures figures;

void BM_ZipWriter(benchmark::State& state) {
  Originals& o = originals();
  zova::statement::ZipOptions options;
  options.level = static_cast<int>(state.range(0));
  // A fixed modification time, so every run writes the same entry headers.
  options.modified = {2025, 1, 1, 0, 0, 0};
  double seconds = 0, cpu = 0, peakAbove = 0, zipBytes = 0;
  for (auto _ : state) {
    // Read before the sampler exists, so the peak counts only what writing the zip added.
    double before = statusMB("RssAnon");
    PeakSampler sampler;
    std::size_t i = 0, offset = 0;
    // Hands the entries over in order, each one copied out of the mapping into its own string; an
    // empty optional ends the zip. With sizes 29,800 and 30,100, the second entry starts at offset
    // 29,800.
    zova::statement::NextZipEntry next = [&]() -> zova::Result<std::optional<ZipEntry>> {
      if (i == o.sizes.size()) return std::optional<ZipEntry>();
      ZipEntry e{o.names[i], std::string(o.data + offset, o.sizes[i])};
      offset += o.sizes[i++];
      return std::optional<ZipEntry>(std::move(e));
    };
    double startCpu = processorSeconds();
    auto start = std::chrono::steady_clock::now();
    auto saved = zova::statement::saveZip(o.folder, "ours", next, {}, options);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = processorSeconds() - startCpu;
    // Sampling stops before the result is checked, so the thread is joined even when the zip
    // failed.
    peakAbove = sampler.peak() - before;
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    zipBytes = static_cast<double>(fs::file_size(*saved));
    fs::remove(*saved);
    state.SetIterationTime(seconds);
  }
  // Counts the original bytes, not the zip's, so the reported rate is MB of originals per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * o.total));
  state.counters["entries"] = static_cast<double>(o.sizes.size());
  state.counters["zip_mb"] = zipBytes / 1e6;
  // Zip size divided by original size; for example, 1,500 MB of originals in a 300 MB zip gives
  // 0.2.
  state.counters["zip_ratio"] = zipBytes / static_cast<double>(o.total);
  state.counters["rss_anon_peak_mb_above"] = peakAbove;
  state.counters["cpu_s"] = cpu;
  // Only the level-1 run fills the summary, and it keeps the Python fields as they are. About
  // 1.5e9 original bytes in 2 s gives 750 MB/s.
  if (options.level == 1) figures = {o.total / seconds / 1e6, figures.pythonMBs, cpu, figures.pythonCpu,
                                     zipBytes / 1e6, figures.pythonZipMB, peakAbove};
}
// One measured run at level 1 and one at level 6, each timed with the wall seconds taken around
// saveZip.
BENCHMARK(BM_ZipWriter)->Arg(1)->Arg(6)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PythonZipfileReference(benchmark::State& state) {
  Originals& o = originals();
  const std::string out = (o.folder / "python.zip").string();
  // The script gets the originals file, the names list, the output path and the level, and prints
  // three numbers: wall seconds, processor seconds and zip bytes.
  const std::string command = "/usr/bin/python3 '" ZOVA_EXPORT_BENCH_DIR "/zipfile_reference.py' '" +
                              (o.folder / "originals").string() + "' '" + (o.folder / "names").string() + "' '" +
                              out + "' " + std::to_string(state.range(0));
  double seconds = -1, cpu = 0, zipBytes = 0;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    // Any failure sets the time to -1 and stops the benchmark: no pipe, fewer than three numbers,
    // or a nonzero exit status.
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &seconds, &cpu, &zipBytes) != 3) seconds = -1;
    if (pipe != nullptr && ::pclose(pipe) != 0) seconds = -1;
    // The output is removed on every iteration, whether or not the script succeeded.
    fs::remove(out);
    if (seconds < 0) {
      state.SkipWithError("the zipfile reference failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * o.total));
  state.counters["zip_mb"] = zipBytes / 1e6;
  state.counters["zip_ratio"] = zipBytes / static_cast<double>(o.total);
  state.counters["cpu_s"] = cpu;
  // Only the level-1 result goes into the summary, matching the level-1 run of BM_ZipWriter.
  if (state.range(0) == 1) {
    figures.pythonMBs = o.total / seconds / 1e6;
    figures.pythonCpu = cpu;
    figures.pythonZipMB = zipBytes / 1e6;
  }
}
BENCHMARK(BM_PythonZipfileReference)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The goal: at least this many times Python's rate at the same level.
constexpr double kGoalRatio = 3;

void printSummary() {
  // Prints nothing if either side has no level-1 rate, for example when a benchmark was filtered
  // out or failed.
  if (figures.oursMBs <= 0 || figures.pythonMBs <= 0) return;
  // For example, 600 MB/s against 150 MB/s gives 4.00x, which meets the goal of 3x.
  double ratio = figures.oursMBs / figures.pythonMBs;
  std::printf("\nlevel 1, %zu originals, %.0f MB: ours %.0f MB/s (zip %.0f MB), zipfile %.0f MB/s (zip %.0f MB)\n",
              originals().sizes.size(), originals().total / 1e6, figures.oursMBs, figures.oursZipMB, figures.pythonMBs,
              figures.pythonZipMB);
  std::printf("ours/zipfile %.2fx (goal >= %.0fx: %s); processor seconds: ours %.1f, zipfile %.1f (%.2fx less)\n",
              ratio, kGoalRatio, ratio >= kGoalRatio ? "met" : "NOT met", figures.oursCpu, figures.pythonCpu,
              figures.pythonCpu / figures.oursCpu);
  std::printf("RssAnon peak above the level before: %.1f MB\n", figures.peakAboveMB);
}

}  // namespace

// A custom main, instead of BENCHMARK_MAIN, so that the summary is printed after every benchmark
// has run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
