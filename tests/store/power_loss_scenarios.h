// The runs the power-loss tests replay: a new file from its first
// initialisation on, and files whose freelist is rebuilt at open (none
// stored, or one that lists a page in use).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "power_loss_run.h"
#include "raw_file.h"

namespace zova::store::testing {

struct Scenario {
  const char* name;
  // Prepares the file at path before the recorded open; empty: no file.
  std::function<void(const std::string& path)> prepare;
};

// A file that the whole series was committed to.
inline void seriesFile(const std::string& path) {
  Options options;
  options.pageSize = 4096;
  auto db = mustOpen(path, options);
  Model model;
  for (const auto& step : series()) {
    ASSERT_TRUE(db->update([&](Tx& tx) {
      Both both(tx, model);
      return step(both);
    }));
  }
}

// Sets the freelist field of the meta in effect.
inline void setFreelist(const std::string& path, const std::function<void(RawFile&, std::uint64_t&)>& change) {
  RawFile f = RawFile::load(path);
  const int page = f.meta(0).txid > f.meta(1).txid ? 0 : 1;
  std::uint64_t freelist = f.meta(page).freelist;
  change(f, freelist);
  setField(f.bytes(), std::size_t{4096} * page + 16 + 32, freelist);
  f.fixChecksum(page);
  writeBytes(path, f.bytes());
}

inline const std::vector<Scenario>& powerLossScenarios() {
  static const std::vector<Scenario> scenarios = {
      {"a new file", nullptr},
      {"no freelist stored",
       [](const std::string& path) {
         seriesFile(path);
         setFreelist(path, [](RawFile&, std::uint64_t& freelist) { freelist = ~std::uint64_t{0}; });
       }},
      {"a freelist that lists a live page",
       [](const std::string& path) {
         seriesFile(path);
         setFreelist(path, [](RawFile& f, std::uint64_t& freelist) {
           ASSERT_GT(f.header(freelist).count, 0);
           setField(f.bytes(), freelist * 4096 + 16, f.current().root);
         });
       }},
  };
  return scenarios;
}

// Records the scenario's run in dir.
inline RecordedRun recordScenario(const Scenario& s, const ScratchFolder& dir) {
  const std::string path = dir.file();
  Model before;
  if (s.prepare) {
    s.prepare(path);
    // What the prepared file holds, read from a copy (opening may repair it).
    const std::string copy = dir.file("before.db");
    std::filesystem::copy_file(path, copy);
    auto db = mustOpen(copy);
    if (auto m = db ? dump(*db) : Result<Model>(fail("not opened"))) before = *m;
  }
  return recordSeries(path, before);
}

// Simulates power cuts in every scenario with `sampled` random images a
// cut; returns the number of images checked.
inline int simulateScenarios(int sampled, unsigned seed) {
  int images = 0;
  for (const Scenario& s : powerLossScenarios()) {
    SCOPED_TRACE(s.name);
    ScratchFolder dir;
    RecordedRun run = recordScenario(s, dir);
    EXPECT_EQ(run.states.size(), series().size() + 1);
    SimulationResult r = simulate(run, dir.file("image.db"), sampled, seed);
    EXPECT_EQ(r.failures, 0) << r.firstFailure;
    images += r.images;
  }
  return images;
}

}  // namespace zova::store::testing
