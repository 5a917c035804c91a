// One Remote used by two threads at once, as the sync job and a command may:
// the shared cookie jar keeps every exchange's session and company cookie.
#include <gtest/gtest.h>

#include <thread>

#include "remote_test_support.h"

namespace zova::testing {
namespace {

using SharedRemote = RemoteTest;

TEST_F(SharedRemote, CallsAndDownloadsFromTwoThreadsAllSucceed) {
  auto remote = signIn();
  const Account company{"zova-12", "Công ty G", "0401234567", "zova", 12};
  const Account download{"kho-11", "Công ty A", "0101234567", "kho", 11};
  Invoice inv;
  inv.ID = 345;
  constexpr int kRounds = 12;
  int callFailures = 0, fileFailures = 0;
  std::thread calls([&] {
    for (int i = 0; i < kRounds; ++i) {
      bool flag = false;
      if (!remote->call({}, "res.users", "has_group", json::Value::object(),
                        json::parse(R"([[7],"account.group_account_user"])").value(), flag) ||
          !flag)
        ++callFailures;
    }
  });
  std::thread files([&] {
    for (int i = 0; i < kRounds; ++i)
      if (!remote->file({}, i % 2 ? company : download, inv)) ++fileFailures;
  });
  calls.join();
  files.join();
  EXPECT_EQ(callFailures, 0);
  EXPECT_EQ(fileFailures, 0);

  auto requests = log();
  ASSERT_EQ(requests.size(), 2u * kRounds);
  std::string session = requests.front().Cookies["session_id"];
  for (const auto& r : requests) EXPECT_EQ(r.Cookies.at("session_id"), session) << r.Path;
}

}  // namespace
}  // namespace zova::testing
