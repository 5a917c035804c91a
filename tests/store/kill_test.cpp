// A child process killed with SIGKILL in the middle of its commits, many
// times over one file: every reopening shows the last commit the child
// finished (or the one it was finishing) and a sound file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "model.h"
#include "raw_file.h"
#include "scale.h"

namespace zova::store {
namespace {

using testing::Model;

std::string valueOf(std::uint64_t i) {
  std::size_t size = i % 5 == 0 ? 20000 + i % 1000 : 50 + i * 13 % 700;
  return std::string(size, static_cast<char>('a' + i % 26));
}

// Commit i of the series, applied to a model.
void applyToModel(Model& m, std::uint64_t i) {
  Model& data = m.buckets["data"];
  data.values["n"] = std::to_string(i);
  data.values["k" + std::to_string(i % 40)] = valueOf(i);
  data.values.erase("k" + std::to_string((i + 20) % 40));
  data.buckets["nested"].values["x" + std::to_string(i % 7)] = std::string(i % 300, 'x');
}

// Commit i of the series, applied to the store.
Status applyToStore(Tx& tx, std::uint64_t i) {
  auto data = tx.createBucketIfNotExists("data");
  if (!data) return fail(data.error());
  Bucket* b = *data;
  if (auto st = b->put("n", std::to_string(i)); !st) return st;
  if (auto st = b->put("k" + std::to_string(i % 40), valueOf(i)); !st) return st;
  if (auto st = b->del("k" + std::to_string((i + 20) % 40)); !st) return st;
  auto nested = b->createBucketIfNotExists("nested");
  if (!nested) return fail(nested.error());
  return (*nested)->put("x" + std::to_string(i % 7), std::string(i % 300, 'x'));
}

std::uint64_t committedCount(DB& db) {
  std::uint64_t n = 0;
  (void)db.view([&](Tx& tx) -> Status {
    if (Bucket* b = tx.bucket("data")) {
      if (auto v = b->get("n")) n = std::stoull(std::string(*v));
    }
    return {};
  });
  return n;
}

// The child: commits on from where the file stands, reporting each commit.
[[noreturn]] void commitForever(const std::string& path, int report) {
  auto db = open(path);
  if (!db) _exit(3);
  for (std::uint64_t i = committedCount(**db) + 1;; ++i) {
    if (!(*db)->update([&](Tx& tx) { return applyToStore(tx, i); })) _exit(4);
    if (write(report, &i, sizeof i) != sizeof i) _exit(5);
  }
}

TEST(StoreKill, KilledWriterLeavesTheLastCommitEveryTime) {
  testing::ScratchFolder dir;
  std::mt19937 rng(11);
  const int rounds = testing::scaled(40);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      commitForever(dir.file(), fds[1]);
    }
    close(fds[1]);
    // Let it finish a few commits, then kill it at some moment of the next.
    std::uint64_t reported = 0;
    std::uint64_t i = 0;
    for (int wanted = 1 + static_cast<int>(rng() % 8); wanted > 0; --wanted) {
      if (read(fds[0], &i, sizeof i) != sizeof i) break;
      reported = i;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    while (read(fds[0], &i, sizeof i) == sizeof i) reported = i;
    close(fds[0]);
    ASSERT_GT(reported, 0u);

    testing::RawFile raw = testing::RawFile::load(dir.file());
    ASSERT_EQ(testing::FileChecker(raw).check(), "");
    auto db = testing::mustOpen(dir.file());
    ASSERT_TRUE(db);
    std::uint64_t n = committedCount(*db);
    EXPECT_GE(n, reported);
    EXPECT_LE(n, reported + 1);
    Model expected;
    for (std::uint64_t c = 1; c <= n; ++c) applyToModel(expected, c);
    auto now = testing::dump(*db);
    ASSERT_TRUE(now.has_value()) << now.error().text();
    ASSERT_TRUE(*now == expected) << "after commit " << n;
  }
}

}  // namespace
}  // namespace zova::store
