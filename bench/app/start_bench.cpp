// Start-up of the real zova-hoadon, from start to the window (the fake
// browser's record of the address), on an empty data folder and on a copy
// of bench/app's store (50,000 rows, 5,000 originals), with the
// page cache warm and, when run as root, dropped before each start. For each
// start it also reads, from /proc/<pid>: the bytes the program had caused
// to be read from the disk when the window opened (io read_bytes), and once
// it is idle its resident size (VmRSS), its own memory (RssAnon) and the
// resident part of the store mapping (smaps). Then, in this process, the
// time from opening the store to the verdict of its freelist check, which
// is what the first commit after a start waits for, at once and 10 s later.
//
// The store comes from `app_list_bench --prepare-store` (written once into
// build/bench-cache). Usage: app_start_bench [runs, default 3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/program_runner.h"
#include "support/raw_http.h"
#include "support/scratch.h"

namespace {

using namespace zova;
using namespace zova::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr double kMiB = 1024.0 * 1024.0;

// The cached store's path, written by the listing benchmark when missing.
fs::path cachedStore() {
  FILE* pipe = ::popen("'" ZOVA_LIST_BENCH "' --prepare-store", "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " ZOVA_LIST_BENCH);
  std::string out;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  if (::pclose(pipe) != 0 || out.empty()) throw std::runtime_error("no cached store: " + out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Writes back dirty pages and drops the page cache; false when not allowed.
bool dropCaches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3";
  drop.flush();
  return drop.good();
}

std::size_t readBytes(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.starts_with("read_bytes: ")) return std::stoull(line.substr(12));
  }
  return 0;
}

struct Start {
  double windowMs = 0;
  double readMiB = 0;  // read from the disk by the window
  double rssMiB = 0, anonMiB = 0, storeMiB = 0;
};

// Starts the program on `store` (or an empty folder) and measures one start.
Start startOnce(const std::optional<fs::path>& store, bool cold) {
  ProgramHome home;
  fs::create_directories(home.dataFolder());
  if (store) fs::copy_file(*store, home.storeFile());
  ::sync();  // no write-back of the copy under way while the program starts
  if (cold && !dropCaches()) throw std::runtime_error("cannot drop the page cache (not root)");
  Start s;
  auto started = Clock::now();
  Program program(home);
  // The window's record, looked for every 0.2 ms; then the program is asked.
  while (!fs::exists(home.browserArgument())) {
    if (Clock::now() - started > std::chrono::seconds(60)) throw std::runtime_error("no window");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  s.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  s.readMiB = static_cast<double>(readBytes(program.pid())) / kMiB;
  if (!program.waitForWindow()) throw std::runtime_error("bad window address: " + program.standardError());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // idle, the check long done
  auto memory = residentMemory(program.pid());
  if (!memory) throw std::runtime_error("cannot read the program's memory");
  s.rssMiB = static_cast<double>(memory->now) / kMiB;
  s.anonMiB = static_cast<double>(memory->anonymous) / kMiB;
  s.storeMiB = static_cast<double>(mappedFileResident(program.pid(), "hoa-don.db").value_or(0)) / kMiB;
  return s;
}

// From opening a copy of the store to the start of the first write, which
// waits for the freelist check's verdict; and that open alone. The write
// comes at once (it hurries the check) or `idle` later (by then the check
// has run in the background, or the write still waits for it).
struct CheckTime {
  double openMs = 0;
  double waitMs = 0;  // from the write's call to its function
};
CheckTime checkOnce(const fs::path& store, std::chrono::milliseconds idle) {
  ScratchFolder dir;
  fs::copy_file(store, dir.file("hoa-don.db"));
  auto started = Clock::now();
  auto db = store::open(dir.file("hoa-don.db"));
  if (!db) throw std::runtime_error(db.error().text());
  auto opened = Clock::now();
  std::this_thread::sleep_for(idle);
  auto calling = Clock::now();
  Clock::time_point writing;
  auto st = (*db)->update([&](store::Tx&) {
    writing = Clock::now();
    return Status{};
  });
  if (!st) throw std::runtime_error(st.error().text());
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  return {ms(opened - started), ms(writing - calling)};
}

void printStarts(const char* name, const std::vector<Start>& starts) {
  for (const Start& s : starts) {
    std::printf("%-22s %10.1f %12.1f %10.1f %12.1f %14.1f\n", name, s.windowMs, s.readMiB, s.rssMiB, s.anonMiB,
                s.storeMiB);
  }
}

double worst(const std::vector<Start>& starts) {
  double w = 0;
  for (const Start& s : starts) w = std::max(w, s.windowMs);
  return w;
}
double median(const std::vector<Start>& starts) {
  std::vector<double> v;
  for (const Start& s : starts) v.push_back(s.windowMs);
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double best(const std::vector<Start>& starts) {
  double b = 1e9;
  for (const Start& s : starts) b = std::min(b, s.windowMs);
  return b;
}

const char* met(bool ok) { return ok ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  try {
    const fs::path store = cachedStore();
    const bool root = ::geteuid() == 0;
    std::vector<Start> emptyWarm, storeWarm, emptyCold, storeCold;
    for (int i = 0; i < runs; ++i) {  // interleaved, so that drift touches both alike
      emptyWarm.push_back(startOnce(std::nullopt, false));
      storeWarm.push_back(startOnce(store, false));
      if (!root) continue;
      emptyCold.push_back(startOnce(std::nullopt, true));
      storeCold.push_back(startOnce(store, true));
    }
    std::printf("\nstore: %s, %.0f MB\n", store.c_str(), static_cast<double>(fs::file_size(store)) / 1e6);
    std::printf("%-22s %10s %12s %10s %12s %14s\n", "start", "window ms", "read MiB", "Rss MiB", "RssAnon MiB",
                "store Rss MiB");
    printStarts("empty folder, warm", emptyWarm);
    printStarts("store, warm", storeWarm);
    printStarts("empty folder, cold", emptyCold);
    printStarts("store, cold", storeCold);
    if (!root) std::printf("(cold starts skipped: dropping the page cache needs root)\n");
    std::printf("(read MiB: read from the disk by the window; the rest once idle)\n\n");
    for (int i = 0; i < runs; ++i) {
      CheckTime t = checkOnce(store, std::chrono::milliseconds(0));
      std::printf("store open %.2f ms; a write at once waits %.1f ms for the check's verdict\n", t.openMs, t.waitMs);
    }
    for (int i = 0; i < runs; ++i) {
      CheckTime t = checkOnce(store, std::chrono::seconds(10));
      std::printf("a write 10 s after the open waits %.1f ms for the check's verdict\n", t.waitMs);
    }
    std::printf("goal: store start at most 1.2x the empty folder's, warm: %s (worst %.1f, empty best %.1f)\n",
                met(worst(storeWarm) <= 1.2 * best(emptyWarm)), worst(storeWarm), best(emptyWarm));
    std::printf("      medians: store %.1f, empty %.1f (%.2fx)\n", median(storeWarm), median(emptyWarm),
                median(storeWarm) / median(emptyWarm));
    if (root) {
      std::printf("goal: store start at most 2x the empty folder's, cold: %s (worst %.1f, empty best %.1f)\n",
                  met(worst(storeCold) <= 2 * best(emptyCold)), worst(storeCold), best(emptyCold));
      std::printf("      medians: store %.1f, empty %.1f (%.2fx)\n", median(storeCold), median(emptyCold),
                  median(storeCold) / median(emptyCold));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app_start_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
