// Another program holding the store file without sharing it for writing (a
// backup, a virus scan, a copy): the open waits for it within the lock's
// wait, then names the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "store/store.h"
#include "support/scratch.h"

namespace zova::store {
namespace {

using namespace std::chrono_literals;

TEST(StoreOpenOnWindows, WaitsForAPassingHoldAndNamesTheFileWhenItStays) {
  const struct {
    const char* what;
    std::optional<std::chrono::milliseconds> releasedAfter;  // nullopt: held throughout
    bool opens;
  } cases[] = {{"released after 300 ms", 300ms, true}, {"held throughout", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchFolder dir;
    const std::string path = dir.file();
    {
      auto made = open(path);
      ASSERT_TRUE(made.has_value()) << made.error().text();
    }
    // As a backup or a scan opens it: reading, sharing only reading.
    HANDLE holder = ::CreateFileW((dir.path() / "hoa-don.db").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([&] {
      if (c.releasedAfter) {
        std::this_thread::sleep_for(*c.releasedAfter);
        ::CloseHandle(holder);
      }
    });
    auto start = std::chrono::steady_clock::now();
    auto db = open(path);
    auto took = std::chrono::steady_clock::now() - start;
    release.join();
    if (!c.releasedAfter) ::CloseHandle(holder);
    ASSERT_EQ(db.has_value(), c.opens) << (db ? "" : db.error().text());
    if (c.opens) {
      EXPECT_GE(took, *c.releasedAfter - 50ms);
      EXPECT_TRUE((*db)->close().has_value());
    } else {
      EXPECT_TRUE(db.error().is(kFileHeld)) << db.error().text();
      EXPECT_NE(db.error().text().find(path), std::string::npos) << db.error().text();
      EXPECT_GE(took, 900ms);
    }
  }
}

}  // namespace
}  // namespace zova::store
