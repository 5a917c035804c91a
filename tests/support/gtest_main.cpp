// The test programs' main. CTest counts a test as skipped only when this
// prints the marker below, which happens only when nothing failed and every
// test that ran was skipped: a fixture whose suite set-up failed then reads
// as a failure, and a whole program run as one CTest test (the Windows
// build) with one skipped case still reads as passed.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipMarker : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (!unit.Failed() && unit.skipped_test_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count()) {
      std::printf("ZOVA-TESTS-SKIPPED\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipMarker);
  return RUN_ALL_TESTS();
}
