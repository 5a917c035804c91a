// Power cuts at every point of a recorded run, from the first
// initialisation on: a sample of the disk images each cut may leave must
// all open at the last acknowledged commit or the one in flight. The
// simulator itself is shown to catch a writer that skips a flush.
#include <iostream>

#include "power_loss_scenarios.h"
#include "scale.h"

namespace zova::store {
namespace {

using namespace testing;

TEST(StorePowerLoss, EveryImageOpensAtAnAcknowledgedCommit) {
  std::cout << "power-cut images checked: " << simulateScenarios(scaled(6), 11) << "\n";
}

// Without the flush between the data pages and the meta, a meta may reach
// the disk before the pages it points to: the simulator must see that.
TEST(StorePowerLoss, SimulatorCatchesAWriterThatSkipsTheDataFlush) {
  ScratchFolder dir;
  RecordedRun run = recordScenario(powerLossScenarios().front(), dir);
  auto& ops = run.record->ops;
  int removed = 0;
  for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
    const auto& next = ops[i + 1];
    bool beforeMeta = next.kind == Recording::Op::kWrite && next.offset < 2 * 4096 && next.bytes.size() == 4096;
    if (ops[i].kind == Recording::Op::kFlush && beforeMeta) {
      ops[i] = {Recording::Op::kGrow, 0, {}, 0};  // a no-op in its place keeps the positions
      ++removed;
    }
  }
  ASSERT_EQ(removed, static_cast<int>(series().size()));
  SimulationResult r = simulate(run, dir.file("image.db"), 6, 3);
  EXPECT_GT(r.failures, 0);
}

}  // namespace
}  // namespace zova::store
