// Crashes in the middle of commits: a failed write or flush at every point
// of a series of commits, and the order in which a commit writes.
#include <filesystem>
#include <functional>
#include <random>

#include "fault_file.h"
#include "model.h"
#include "raw_file.h"
#include "series.h"

namespace zova::store {
namespace {

using testing::Both;
using testing::FaultPlan;
using testing::Model;
using testing::series;

Model stateAfterOpen(DB& db) {
  auto m = testing::dump(db);
  EXPECT_TRUE(m.has_value());
  return m ? *m : Model{};
}

void expectFileSound(const std::string& path) {
  testing::RawFile raw = testing::RawFile::load(path);
  EXPECT_EQ(testing::FileChecker(raw).check(), "");
}

TEST(StoreCrash, EveryFailedWriteOrFlushLeavesTheLastCommit) {
  int covered = 0;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("failing operation " + std::to_string(failAt));
    testing::ScratchFolder dir;
    auto plan = std::make_shared<FaultPlan>();
    auto db = testing::mustOpen(dir.file(), testing::withFaults(plan));
    ASSERT_TRUE(db);
    plan->failAt = failAt + plan->ops;  // count from the first commit on

    std::vector<Model> states{stateAfterOpen(*db)};
    bool crashed = false;
    for (const auto& step : series()) {
      Model next = states.back();
      auto st = db->update([&](Tx& tx) {
        Both both(tx, next);
        return step(both);
      });
      if (!st) {
        EXPECT_TRUE(plan->failed) << st.error().text();
        states.push_back(std::move(next));  // the commit that was attempted
        crashed = true;
        break;
      }
      states.push_back(std::move(next));
    }
    db.reset();
    if (!crashed) break;  // the series ran past every operation
    ++covered;
    const Model& committed = states[states.size() - 2];
    const Model& attempted = states.back();

    // The disk may have kept any of the writes since the last good flush:
    // all, none, only the last one, or some. The file then holds either
    // commit, soundly; when it lost them all, exactly the last commit.
    const std::size_t unflushed = plan->unflushed.size();
    std::mt19937 rng(static_cast<unsigned>(failAt));
    std::vector<std::pair<std::string, std::function<bool(std::size_t)>>> outcomes = {
        {"kept all", [](std::size_t) { return false; }},
        {"kept the last", [&](std::size_t w) { return w + 1 != unflushed; }},
        {"kept some", [&](std::size_t) { return rng() % 2 == 0; }},
        {"kept some more", [&](std::size_t) { return rng() % 2 == 0; }},
        {"lost all", [](std::size_t) { return true; }},
    };
    for (std::size_t o = 0; o < outcomes.size(); ++o) {
      SCOPED_TRACE(outcomes[o].first);
      std::string copy = dir.file("copy" + std::to_string(o) + ".db");
      std::filesystem::copy_file(dir.file(), copy);
      testing::loseUnflushedWrites(copy, *plan, outcomes[o].second);
      expectFileSound(copy);
      auto reopened = testing::mustOpen(copy);
      ASSERT_TRUE(reopened);
      auto m = testing::dump(*reopened);
      ASSERT_TRUE(m.has_value()) << m.error().text();
      EXPECT_TRUE(*m == committed || *m == attempted);
      if (o + 1 == outcomes.size()) {
        EXPECT_TRUE(*m == committed);
      }
    }
    auto reopened = testing::mustOpen(dir.file("copy4.db"));
    ASSERT_TRUE(reopened);
    // And the store writes on from there.
    ZOVA_ASSERT_OK(reopened->update([](Tx& tx) -> Status {
      auto b = tx.createBucketIfNotExists("after");
      if (!b) return fail(b.error());
      return (*b)->put("k", "v");
    }));
  }
  EXPECT_GT(covered, 20);  // the series has that many writes and flushes
}

TEST(StoreCrash, CommitWritesDataInAscendingOrderThenTheMeta) {
  testing::ScratchFolder dir;
  auto plan = std::make_shared<FaultPlan>();
  auto db = testing::mustOpen(dir.file(), testing::withFaults(plan));
  ASSERT_TRUE(db);
  Model model;
  for (std::size_t i = 0; i < series().size(); ++i) {
    plan->log.clear();
    ZOVA_ASSERT_OK(db->update([&](Tx& tx) {
      Both both(tx, model);
      return series()[i](both);
    }));
    const auto& log = plan->log;
    ASSERT_GE(log.size(), 4u);
    // data writes..., flush, meta write, flush
    std::size_t n = log.size();
    EXPECT_TRUE(log[n - 1].flush());
    EXPECT_FALSE(log[n - 2].flush());
    EXPECT_TRUE(log[n - 3].flush());
    std::uint64_t txid = 2 + i;
    EXPECT_EQ(log[n - 2].offset, (txid % 2) * 4096);
    EXPECT_EQ(log[n - 2].length, 4096u);
    std::uint64_t end = 2 * 4096;  // data never touches the meta pages
    for (std::size_t w = 0; w + 3 < n; ++w) {
      ASSERT_FALSE(log[w].flush());
      EXPECT_GE(log[w].offset, end) << "write " << w << " of commit " << i;
      end = log[w].offset + log[w].length;
    }
  }
}

TEST(StoreCrash, FailedCommitLeavesTheStoreUsableOrClosed) {
  // A commit of one small change: data write, flush, meta write, flush.
  struct Case {
    int failAt;
    bool usable;
  };
  for (Case c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
    SCOPED_TRACE(c.failAt);
    testing::ScratchFolder dir;
    auto plan = std::make_shared<FaultPlan>();
    plan->sticky = false;
    auto db = testing::mustOpen(dir.file(), testing::withFaults(plan));
    ZOVA_ASSERT_OK(db->update([](Tx& tx) { return (*tx.createBucketIfNotExists("b"))->put("k", "before"); }));
    plan->ops = 0;
    plan->failAt = c.failAt;
    auto st = db->update([](Tx& tx) { return tx.bucket("b")->put("k", "lost"); });
    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().text().find("injected"), std::string::npos);

    auto read = db->view([](Tx& tx) -> Status {
      EXPECT_EQ(tx.bucket("b")->get("k"), std::optional<std::string_view>("before"));
      return {};
    });
    if (c.usable) {
      ZOVA_ASSERT_OK(read);
      ZOVA_ASSERT_OK(db->update([](Tx& tx) { return tx.bucket("b")->put("k", "after"); }));
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().is(kClosed));
    }
    db.reset();
    auto again = testing::mustOpen(dir.file());
    ZOVA_ASSERT_OK(again->view([&](Tx& tx) -> Status {
      auto v = tx.bucket("b")->get("k");
      // A failed meta flush may still have reached the disk; nothing else may.
      if (c.usable) {
        EXPECT_EQ(v, std::optional<std::string_view>("after"));
      } else {
        EXPECT_TRUE(v == std::optional<std::string_view>("before") || v == std::optional<std::string_view>("lost"));
      }
      return {};
    }));
  }
}

}  // namespace
}  // namespace zova::store
