// A failing disk: the n-th write, flush, growth or mapping fails, for every
// n across the first initialisation and a series of commits that grow the
// file, once or from then on, and a failed flush whose bytes the disk drops
// while later commits go on. After each failure the store is usable or
// reports itself closed, and reopening gives an acknowledged state.
#include <iostream>

#include "failing_file.h"
#include "model.h"
#include "series.h"
#include "support/store_file.h"

namespace zova::store {
namespace {

using testing::FailurePlan;
using testing::Model;

Options failing(const std::shared_ptr<FailurePlan>& plan) {
  Options o;
  o.pageSize = 4096;
  o.wrapFile = [plan](std::unique_ptr<File> inner) -> std::unique_ptr<File> {
    return std::make_unique<testing::FailingFile>(std::move(inner), plan);
  };
  return o;
}

// Runs the series on a new file under the plan; returns false when no
// failure was injected (n lies past the operations of that kind).
bool runWithFailure(const std::shared_ptr<FailurePlan>& plan) {
  testing::ScratchFolder dir;
  Model acknowledged;
  std::optional<Model> attempted;  // a failed commit that may have reached the disk
  bool closed = false;
  {
    auto db = open(dir.file(), failing(plan));
    if (db) {
      for (const auto& step : testing::series()) {
        Model next = acknowledged;
        auto st = (*db)->update([&](Tx& tx) {
          testing::Both both(tx, next);
          return step(both);
        });
        auto seen = testing::dump(**db);
        if (st) {
          acknowledged = std::move(next);
          EXPECT_TRUE(seen && *seen == acknowledged);
          continue;
        }
        EXPECT_TRUE(plan->failed) << st.error().text();
        attempted = std::move(next);
        // Usable at the last acknowledged commit, or closed.
        if (!seen) {
          EXPECT_TRUE(seen.error().is(kClosed)) << seen.error().text();
          closed = true;
          break;
        }
        EXPECT_TRUE(*seen == acknowledged);
      }
    }
  }
  if (!plan->failed) return false;
  auto db = testing::mustOpen(dir.file());
  if (!db) return true;
  auto m = testing::dump(*db);
  EXPECT_TRUE(m.has_value()) << m.error().text();
  // Only a commit that closed the store may have reached the disk unacknowledged.
  bool allowed = m && (*m == acknowledged || (closed && attempted && *m == *attempted));
  EXPECT_TRUE(allowed);
  return true;
}

TEST(StoreIoErrors, EveryFailedOperationLeavesAnAcknowledgedState) {
  struct Case {
    const char* name;
    FailurePlan::Kind kind;
    FailurePlan::Mode mode;
  };
  const Case cases[] = {
      {"write once", FailurePlan::kWrite, FailurePlan::kOnce},
      {"write from then on", FailurePlan::kWrite, FailurePlan::kFromThenOn},
      {"flush once", FailurePlan::kFlush, FailurePlan::kOnce},
      {"flush from then on", FailurePlan::kFlush, FailurePlan::kFromThenOn},
      {"flush once, its bytes dropped", FailurePlan::kFlush, FailurePlan::kOnceDroppingBytes},
      {"growth once", FailurePlan::kGrowth, FailurePlan::kOnce},
      {"growth from then on", FailurePlan::kGrowth, FailurePlan::kFromThenOn},
      {"mapping once", FailurePlan::kMapping, FailurePlan::kOnce},
      {"mapping from then on", FailurePlan::kMapping, FailurePlan::kFromThenOn},
  };
  int points = 0;
  for (const Case& c : cases) {
    int tried = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(n));
      auto plan = std::make_shared<FailurePlan>();
      plan->kind = c.kind;
      plan->mode = c.mode;
      plan->failAt = n;
      if (!runWithFailure(plan)) break;
      ++tried;
    }
    EXPECT_GE(tried, c.kind == FailurePlan::kWrite || c.kind == FailurePlan::kFlush ? 10 : 2) << c.name;
    points += tried;
  }
  std::cout << "failure points tried: " << points << "\n";
}

}  // namespace
}  // namespace zova::store
