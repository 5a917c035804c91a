// The file lock between processes: a second process waits about a second
// for it and then fails with the store's "timeout".
#include <chrono>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "raw_file.h"

namespace zova::store {
namespace {

// The child: opens the store and writes how long that took, in
// milliseconds, to the report file. Exit code 0 when it opened, 1 on
// "timeout", 2 on any other error.
int openAndTime(const std::vector<std::string>& args) {
  auto start = std::chrono::steady_clock::now();
  auto db = open(args.at(0));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::ofstream(args.at(1)) << ms;
  if (db) return 0;
  return db.error().is(kTimeout) && db.error().text() == "timeout" ? 1 : 2;
}
const testing::ChildRole kOpener("open-and-time", &openAndTime);

struct ChildResult {
  int exitCode = -1;
  long long millis = -1;
};

ChildResult openInChild(const testing::ScratchFolder& dir) {
  const std::string report = dir.file("millis");
  std::filesystem::remove(report);
  auto child = testing::ChildProcess::start("open-and-time", {dir.file(), report});
  if (!child) return {};
  testing::ChildEnd end = child->wait();
  ChildResult r;
  r.exitCode = end.killed ? -1 : end.exitCode;
  std::ifstream(report) >> r.millis;
  return r;
}

TEST(StoreLock, SecondProcessWaitsAboutASecondThenTimesOut) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);

  ChildResult locked = openInChild(dir);
  EXPECT_EQ(locked.exitCode, 1);
  EXPECT_GE(locked.millis, 900);
  EXPECT_LE(locked.millis, 1500);

  ZOVA_ASSERT_OK(db->close());  // releases the lock
  ChildResult free = openInChild(dir);
  EXPECT_EQ(free.exitCode, 0);
  EXPECT_LT(free.millis, 500);
}

// The lock is per opened file, also inside one process: a second open of
// the same file waits and times out, and succeeds once the first is closed.
TEST(StoreLock, SecondOpenInTheSameProcessTimesOut) {
  testing::ScratchFolder dir;
  auto first = testing::mustOpen(dir.file());
  ASSERT_TRUE(first);
  Options quick;
  quick.lockTimeout = std::chrono::milliseconds(200);
  auto second = open(dir.file(), quick);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(kTimeout));
  ZOVA_ASSERT_OK(first->close());
  auto third = open(dir.file(), quick);
  EXPECT_TRUE(third) << third.error().text();
}

// The lock covers no data: another handle on the file reads all of it while
// the store holds the lock. (Windows enforces byte-range locks on reads;
// Wine does not, so only Windows itself shows a misplaced lock here.)
TEST(StoreLock, LockedFileStaysReadable) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    auto b = tx.createBucketIfNotExists("b");
    if (!b) return fail(b.error());
    return (*b)->put("k", "v");
  }));
  // Read through a handle of its own, while the store's handle holds the lock.
  testing::RawFile raw = testing::RawFile::load(dir.file());
  ASSERT_EQ(raw.bytes().size(), std::filesystem::file_size(dir.file()));
  EXPECT_EQ(testing::FileChecker(raw).check(), "");
}

#ifndef _WIN32  // Windows files have no permission bits; the program narrows their ACL itself
TEST(StoreLock, NewFileGetsTheRequestedMode) {
  testing::ScratchFolder dir;
  Options o;
  o.mode = 0600;
  ASSERT_TRUE(testing::mustOpen(dir.file(), o));
  EXPECT_EQ(std::filesystem::status(dir.file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

}  // namespace
}  // namespace zova::store
