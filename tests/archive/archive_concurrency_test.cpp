/*
 * Runs one writer that replaces a month's purchases round after round while three readers list
 * that month nonstop, and counts every listing that is not exactly one round's rows. Round 0 is
 * stored before the readers start, so an empty or failed listing also counts as bad.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive_fixture.h"

namespace zova::archive {
namespace {

using testing::ArchiveTest;
using testing::invoiceRow;
using testing::testScope;

std::vector<Invoice> rowsOfRound(int round) {
  std::vector<Invoice> rows;
  // Rounds alternate between 40 and 25 rows, so a listing mixing two rounds would also get the
  // count wrong. Each ID is round * 1000 + i, so ID / 1000 gives back the round.
  int count = round % 2 == 0 ? 40 : 25;
  for (int i = 0; i < count; ++i) rows.push_back(invoiceRow(round * 1000 + i, "purchase", "2025-03-10"));
  return rows;
}

// Readers beside a writer see whole lists: each listing is exactly one
// round's rows, never a mix.
TEST_F(ArchiveTest, ListingsBesideReplacesSeeWholeCommits) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", rowsOfRound(0)));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, seen{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        auto listing = archive().list(testScope(), "", "2025-03-01", "2025-03-31");
        if (!listing || listing->rows.empty()) {
          ++bad;
          continue;
        }
        // The first row names the round. The listing is whole only if it has that round's count
        // and every row carries the same round.
        std::int64_t round = listing->rows.front().ID / 1000;
        std::size_t want = rowsOfRound(static_cast<int>(round)).size();
        bool whole = listing->rows.size() == want;
        for (const Invoice& row : listing->rows) whole = whole && row.ID / 1000 == round;
        if (!whole) ++bad;
        ++seen;
      }
    });
  }
  for (int round = 1; round <= 30; ++round) {
    ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", rowsOfRound(round)));
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
}  // namespace zova::archive
