// What the remote tests share: a base fixture for the fake accounting server
// (support/fake_accounting.h), and a Remote that trusts the test CA.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "remote/remote.h"
#include "support/fake_accounting.h"

namespace zova::testing {

// Users 7 (the accounting user, kServerLogin with kPassword: accounting
// group; download accounts 11 and 12; companies 3, 4, 5 and 12, of which 4
// and 5 lack a tax code), 8 (download account 13 only) and 9 (accounting
// group, no company); document 345 of account 11 and invoice 345 of company
// 12, both with originals.
json::Value baseFixture();

// A Remote for the fake server that trusts the test CA.
std::shared_ptr<remote::Remote> testRemote(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The text of a JSON value written the program's way.
std::string jsonText(std::string_view json);

// Whether this Windows program runs under Wine rather than Windows (always
// false on Linux).
bool runningUnderWine();

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override;

  fake::FakeServer& server() { return fakeServer(); }
  void load(const json::Value& fixture);
  void queue(std::string_view faultJSON);
  std::vector<fake::RecordedRequest> log();
  std::vector<std::string> paths();
  // A Remote signed in as the accounting user (the log is cleared after).
  std::shared_ptr<remote::Remote> signIn(std::string_view user = kUser, std::string_view password = kPassword);
};

}  // namespace zova::testing
