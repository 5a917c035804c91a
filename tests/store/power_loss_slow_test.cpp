// The power-loss simulation with a large sample of images at every cut.
#include <iostream>

#include "power_loss_scenarios.h"
#include "scale.h"

namespace zova::store {
namespace {

using namespace testing;

TEST(StorePowerLossLarge, EveryImageOpensAtAnAcknowledgedCommit) {
  std::cout << "power-cut images checked: " << simulateScenarios(scaled(250), 97) << "\n";
}

}  // namespace
}  // namespace zova::store
