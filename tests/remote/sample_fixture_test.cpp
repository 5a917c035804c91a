// The sample fixture that demos and later tests start from: its users sign
// in, and every list of every account passes the client's checks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "remote_test_support.h"

namespace zova::testing {
namespace {

using SampleFixture = RemoteTest;

TEST_F(SampleFixture, EveryAccountListsAndDownloads) {
  std::ifstream in(fake::sampleFixture());
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(server().loadFixture(text.str()));

  auto remote = testRemote();
  auto id = remote->login({}, "demo", "demo");
  ASSERT_TRUE(id) << id.error().text();
  std::vector<std::string> keys;
  for (const auto& a : id->Accounts) keys.push_back(a.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"kho-1", "kho-2", "zova-1", "zova-2"}));

  std::size_t rows = 0, files = 0;
  for (const auto& account : id->Accounts) {
    for (const char* kind : {"purchase", "sold"}) {
      auto list = remote->rows({}, kind, "2026-09-01", "2026-12-31", account);
      ASSERT_TRUE(list) << account.Key << " " << kind << ": " << list.error().text();
      rows += list->size();
      for (const auto& inv : *list) files += remote->file({}, account, inv).has_value();
    }
  }
  EXPECT_GT(rows, 15u);
  EXPECT_GT(files, rows / 2);  // a few originals are missing on purpose
  EXPECT_LT(files, rows + 1);
}

}  // namespace
}  // namespace zova::testing
