// The file lock between processes: a second process waits about a second
// for it and then fails with the store's "timeout".
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/store_file.h"

namespace zova::store {
namespace {

struct ChildResult {
  int exitCode = -1;
  long long millis = -1;
};

// Opens the store in a child process and reports how it went: exit code 0
// when it opened, 1 on "timeout", 2 on any other error.
ChildResult openInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    auto db = open(path);
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    int code = db ? 0 : (db.error().is(kTimeout) && db.error().text() == "timeout" ? 1 : 2);
    (void)!write(fds[1], &ms, sizeof ms);
    _exit(code);
  }
  close(fds[1]);
  ChildResult r;
  if (read(fds[0], &r.millis, sizeof r.millis) != sizeof r.millis) r.millis = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(StoreLock, SecondProcessWaitsAboutASecondThenTimesOut) {
  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);

  ChildResult locked = openInChild(dir.file());
  EXPECT_EQ(locked.exitCode, 1);
  EXPECT_GE(locked.millis, 900);
  EXPECT_LE(locked.millis, 1500);

  ZOVA_ASSERT_OK(db->close());  // releases the lock
  ChildResult free = openInChild(dir.file());
  EXPECT_EQ(free.exitCode, 0);
  EXPECT_LT(free.millis, 500);
}

TEST(StoreLock, NewFileGetsTheRequestedMode) {
  testing::ScratchFolder dir;
  Options o;
  o.mode = 0600;
  ASSERT_TRUE(testing::mustOpen(dir.file(), o));
  EXPECT_EQ(std::filesystem::status(dir.file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace zova::store
