// Recorded runs of the commit series for the power-loss simulator, and the
// check of every image built from them: it opens, at exactly the last
// acknowledged commit or the one in flight, and the store writes on.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "power_loss.h"
#include "series.h"

namespace zova::store::testing {

// A recorded run: states[i] is acknowledged once acked[i] operations were
// issued; states[0] is what the file held when it was opened.
struct RecordedRun {
  std::shared_ptr<Recording> record = std::make_shared<Recording>();
  std::vector<Model> states;
  std::vector<std::size_t> acked;
};

// Opens the file (whose disk state is `initial`, holding `before`) through
// a recording wrapper and runs the commit series.
inline RecordedRun recordSeries(const std::string& path, const Model& before) {
  RecordedRun run;
  run.record->named = std::filesystem::exists(path);
  if (run.record->named) run.record->initial = readBytes(path);
  auto db = mustOpen(path, recorded(run.record));
  if (!db) return run;
  run.states.push_back(before);
  run.acked.push_back(run.record->ops.size());
  for (const auto& step : series()) {
    Model next = run.states.back();
    auto st = db->update([&](Tx& tx) {
      Both both(tx, next);
      return step(both);
    });
    EXPECT_TRUE(st.has_value()) << st.error().text();
    if (!st) break;
    run.states.push_back(std::move(next));
    run.acked.push_back(run.record->ops.size());
  }
  return run;
}

class ImageChecker {
 public:
  ImageChecker(const RecordedRun& run, std::string path) : run_(run), path_(std::move(path)) {}

  // The states an image cut after `cut` operations may hold.
  std::vector<const Model*> allowed(std::size_t cut) const {
    std::size_t done = 0;  // states acknowledged by then
    while (done < run_.acked.size() && run_.acked[done] <= cut) ++done;
    std::vector<const Model*> out{&run_.states[done == 0 ? 0 : done - 1]};
    if (done < run_.states.size()) out.push_back(&run_.states[done]);
    return out;
  }

  // Empty when the image opens at an allowed state (and, with writeOn, a
  // further commit reads back after reopening); else what went wrong.
  std::string check(const DiskImage& image, std::size_t cut, bool writeOn) const {
    std::filesystem::remove(path_);
    if (image.exists) writeBytes(path_, image.bytes);
    Options options;
    options.pageSize = 4096;
    auto db = open(path_, options);
    if (!db) return "refused: " + db.error().text();
    auto m = dump(**db);
    if (!m) return "unreadable: " + m.error().text();
    const auto states = allowed(cut);
    const auto same = [&](const Model* s) { return *s == *m; };
    if (std::none_of(states.begin(), states.end(), same))
      return "holds neither the last acknowledged commit nor the next";
    if (!writeOn) return {};
    auto st = (*db)->update([](Tx& tx) -> Status {
      auto b = tx.createBucketIfNotExists("after");
      if (!b) return fail(b.error());
      return (*b)->put("k", std::string(3000, 'a'));
    });
    if (!st) return "cannot write on: " + st.error().text();
    db->reset();
    auto again = open(path_, options);
    if (!again) return "refused after writing on: " + again.error().text();
    auto after = dump(**again);
    Model expected = *m;
    expected.buckets["after"].values["k"] = std::string(3000, 'a');
    if (!after || *after != expected) return "writing on lost data";
    return {};
  }

 private:
  const RecordedRun& run_;
  std::string path_;
};

struct SimulationResult {
  int images = 0;
  int failures = 0;
  std::string firstFailure;
};

// At every cut point: no pending write kept, all kept in order, all kept
// with the growth lost, the name lost, then `sampled` random outcomes.
inline SimulationResult simulate(const RecordedRun& run, const std::string& path, int sampled, unsigned seed) {
  SimulationResult result;
  ImageBuilder builder(*run.record);
  ImageChecker checker(run, path);
  std::mt19937_64 rng(seed);
  std::vector<Outcome> fixed = {
      {0.0, false, true, true}, {1.0, false, true, true}, {1.0, false, false, true}, {1.0, false, true, false}};
  const double keeps[] = {0.1, 0.5, 0.9};
  for (std::size_t cut = 0; cut <= run.record->ops.size(); ++cut) {
    std::vector<Outcome> outcomes = fixed;
    for (int i = 0; i < sampled; ++i) {
      outcomes.push_back({keeps[rng() % 3], true, rng() % 2 == 0, rng() % 2 == 0});
    }
    for (const Outcome& o : outcomes) {
      DiskImage image = builder.build(cut, o, rng);
      std::string problem = checker.check(image, cut, result.images % 8 == 0);
      ++result.images;
      if (problem.empty()) continue;
      if (result.failures++ == 0) result.firstFailure = "cut after " + std::to_string(cut) + " operations: " + problem;
    }
  }
  return result;
}

}  // namespace zova::store::testing
