// The real program and the modes and owners of its data folder and store
// file, as it finds them at start.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/run.h"
#include "support/app_fixture.h"
#include "support/program_runner.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A data folder and store as an earlier run would have left them, then
// opened to everyone's reading.
void prepareOpenStore(const ProgramHome& home) {
  // Leaves a store with no rows and then opens up its modes, so the test can see whether the
  // program makes them private again.
  storeEarlierRun(home.storeFile(), {});
  fs::permissions(home.dataFolder(), fs::perms(0755));
  fs::permissions(home.storeFile(), fs::perms(0644));
}

// Returns (uid_t)-1 when stat fails, so a missing path never compares equal to kNobody.
uid_t ownerOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(PrivateData, AnOpenDataFolderAndStoreFileAreMadePrivateAtStart) {
  ProgramHome home;
  prepareOpenStore(home);
  // Makes sure the folder really starts out open, so the 0700 seen later is the program's own
  // change.
  ASSERT_EQ(fileMode(home.dataFolder()), 0755u);
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  EXPECT_EQ(fileMode(home.dataFolder()), 0700u);
  EXPECT_EQ(fileMode(home.storeFile()), 0600u);

  // Ends the program through its exit command with the token, and expects exit status 0.
  httplib::Client client("127.0.0.1", program.port);
  auto exit = client.Post("/api/exit", {{"X-ZOVA-App", program.token}}, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 200);
  EXPECT_EQ(program.waitForExit(10s), 0);
}

TEST(PrivateData, AFolderOrStoreFileOfAnotherUserIsRefusedAndLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the data to another user needs root";
  struct Case {
    const char* what;
    bool folderForeign;  // else the store file is
    const char* message;
  };
  // Each case makes one path foreign, either the folder or the store file. The error is expected
  // to be that case's message constant with the path directly after it.
  const Case cases[] = {{"data folder", true, app::kForeignDataFolder}, {"store file", false, app::kForeignStoreFile}};
  for (const auto& c : cases) {
    ProgramHome home;
    prepareOpenStore(home);
    const fs::path& foreign = c.folderForeign ? home.dataFolder() : home.storeFile();
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
    auto storeBefore = readFile(home.storeFile());
    ASSERT_TRUE(storeBefore);

    Program program(home);
    // Exit status 1 and no browserArgument file show that the program stopped before opening a
    // window.
    ASSERT_EQ(program.waitForExit(10s), 1) << c.what;
    EXPECT_NE(program.standardError().find(c.message + foreign.string()), std::string::npos)
        << c.what << ": " << program.standardError();
    EXPECT_FALSE(fs::exists(home.browserArgument())) << c.what;  // no window
    EXPECT_EQ(ownerOf(foreign), kNobody) << c.what;
    // The store file keeps its 0644 mode and its bytes in both cases: the refusal happens before
    // any mode is changed or anything is written.
    EXPECT_EQ(fileMode(home.storeFile()), 0644u) << c.what;
    EXPECT_EQ(readFile(home.storeFile()), storeBefore) << c.what;
    if (c.folderForeign) {
      // The folder's mode is checked only in the case where the folder itself was the foreign
      // path.
      EXPECT_EQ(fileMode(home.dataFolder()), 0755u) << c.what;
    }
  }
}

}  // namespace
}  // namespace zova::testing
