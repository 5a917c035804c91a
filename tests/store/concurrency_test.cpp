// Readers beside a writer: each read-only transaction sees one commit whole
// while the writer commits, grows the file and remaps it; writers take
// turns; close waits for the readers.
#include <atomic>
#include <thread>

#include "scale.h"
#include "support/store_file.h"

namespace zova::store {
namespace {

// commit deletes the key from 50 commits back, so once past commit 50 each commit leaves exactly
// 50 numbered keys.
constexpr std::uint64_t kWindow = 50;  // keys kept after each commit

// Adding 100000 keeps the digits at a fixed width, so text order matches number order;
// checkSnapshot relies on this when it walks the keys in order.
std::string key(std::uint64_t j) { return "k" + std::to_string(100000 + j); }
// The length varies with j: j = 100 gives 2000 + 9700 % 6000 = 5700 bytes of 'w'.
std::string valueOf(std::uint64_t j) { return std::string(2000 + j * 97 % 6000, static_cast<char>('a' + j % 26)); }

// Commit i holds count = i and the keys of commits i-49..i.
Status commit(Tx& tx, std::uint64_t i) {
  auto b = tx.createBucketIfNotExists("b");
  if (!b) return fail(b.error());
  if (auto st = (*b)->put("count", std::to_string(i)); !st) return st;
  if (auto st = (*b)->put(key(i), valueOf(i)); !st) return st;
  if (i > kWindow) return (*b)->del(key(i - kWindow));
  return {};
}

// Checks that a snapshot is exactly one commit; returns its number.
Result<std::uint64_t> checkSnapshot(Tx& tx) {
  Bucket* b = tx.bucket("b");
  // Before the first commit there is no bucket, which is read as commit 0.
  if (b == nullptr) return 0;
  auto count = b->get("count");
  if (!count) return fail("no count");
  std::uint64_t i = std::stoull(std::string(*count));
  // i = 120 gives first = 71, so keys 71..120 must appear in order with nothing between them; i =
  // 30 gives first = 1.
  std::uint64_t first = i > kWindow ? i - kWindow + 1 : 1;
  std::uint64_t next = first;
  auto st = b->forEach([&](std::string_view k, std::optional<std::string_view> v) -> Status {
    if (k == "count") return {};
    if (next > i || k != key(next)) return fail("unexpected key " + std::string(k));
    if (!v || *v != valueOf(next)) return fail("wrong value under " + std::string(k));
    ++next;
    return {};
  });
  if (!st) return fail(st.error());
  // Fails when the walk stopped early, for example when only keys 71..119 were seen.
  if (next != i + 1) return fail("missing keys");
  return i;
}

TEST(StoreConcurrency, ReadersSeeWholeCommitsWhileTheWriterGrowsTheFile) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);
  const std::uint64_t commits = static_cast<std::uint64_t>(testing::scaled(400));
  std::atomic<bool> done{false};
  std::atomic<int> snapshots{0};
  std::atomic<int> failures{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // r is copied, so each thread keeps its own index; only reader 0 holds its snapshot.
    readers.emplace_back([&, r] {
      std::uint64_t last = 0;
      while (!done.load()) {
        auto st = db->view([&](Tx& tx) -> Status {
          auto first = checkSnapshot(tx);
          if (!first) return fail(first.error());
          // The commit numbers one reader sees must never go down from one snapshot to the next.
          if (*first < last) return fail("went back in time");
          last = *first;
          if (r == 0) {
            // Hold the snapshot while the writer commits on: the pages it
            // sees must not be reused meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto again = checkSnapshot(tx);
            if (!again) return fail("after waiting: " + again.error().text());
            if (*again != *first) return fail("snapshot changed");
          }
          return {};
        });
        if (!st) {
          ADD_FAILURE() << st.error().text();
          ++failures;
          return;
        }
        ++snapshots;
      }
    });
  }
  // Stops committing once any reader has failed, so a broken run ends quickly.
  for (std::uint64_t i = 1; i <= commits && failures == 0; ++i) {
    auto st = db->update([&](Tx& tx) { return commit(tx, i); });
    ASSERT_TRUE(st.has_value()) << st.error().text();
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(snapshots.load(), 0);
  // The bound is 256 KiB.
  EXPECT_GE(testing::readBytes(dir.file()).size(), 256u << 10);  // the file grew and was remapped
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    auto i = checkSnapshot(tx);
    // The final snapshot must be the last commit, numbered commits.
    EXPECT_TRUE(i && *i == commits);
    return {};
  }));
}

TEST(StoreConcurrency, WritersTakeTurns) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  const int each = testing::scaled(60);
  // Each update reads n and writes n + 1. If the two threads' updates overlapped, an increment
  // would be lost and the total would fall short of 2 * each.
  auto increment = [&] {
    for (int n = 0; n < each; ++n) {
      auto st = db->update([](Tx& tx) -> Status {
        auto b = tx.createBucketIfNotExists("counter");
        if (!b) return fail(b.error());
        auto v = (*b)->get("n");
        int n = v ? std::stoi(std::string(*v)) : 0;
        return (*b)->put("n", std::to_string(n + 1));
      });
      ASSERT_TRUE(st.has_value()) << st.error().text();
    }
  };
  std::thread a(increment), b(increment);
  a.join();
  b.join();
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    EXPECT_EQ(tx.bucket("counter")->get("n"), std::optional<std::string_view>(std::to_string(2 * each)));
    return {};
  }));
}

TEST(StoreConcurrency, CloseWaitsForOpenReaders) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) { return (*tx.createBucketIfNotExists("b"))->put("k", "v"); }));
  std::atomic<bool> inside{false};
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    auto st = db->view([&](Tx& tx) -> Status {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(tx.bucket("b")->get("k"), std::optional<std::string_view>("v"));
      readerDone = true;
      return {};
    });
    EXPECT_TRUE(st.has_value());
  });
  while (!inside) std::this_thread::yield();
  ZOVA_ASSERT_OK(db->close());
  // Holds only if close returned after the reader's view had finished.
  EXPECT_TRUE(readerDone.load());
  reader.join();
}

}  // namespace
}  // namespace zova::store
