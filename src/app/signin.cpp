/*
 * Implements the sign-in commands that change the App's identity, server client and progress. Each
 * one checks its input, asks the server where needed, and then stores the new identity through the
 * archive. Only after that store write succeeds are the App's fields replaced, so a failure at any
 * step leaves the App as it was.
 */
#include "app/signin.h"

#include <string>
#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "core/vat.h"
#include "remote/remote.h"

namespace zova::app {
namespace {

constexpr std::string_view kLoginInput = "Nhập tài khoản và mật khẩu ZOVA.";
constexpr std::string_view kConnectOffline = "Đăng nhập ZOVA để thêm MST.";
constexpr std::string_view kConnectInput = "Nhập tên, MST và mật khẩu cổng Thuế.";
constexpr std::string_view kNotConfirmed = "ZOVA chưa xác nhận tài khoản tải.";

// Linear search by account key, so connecting the same server account twice adds no duplicate
// entry.
bool hasKey(const Identity& id, const std::string& key) {
  for (const Account& a : id.Accounts) {
    if (a.Key == key) return true;
  }
  return false;
}

}  // namespace

Result<CommandAnswer> runLogin(CommandCall& call) {
  const Input& in = call.input;
  if (in.Username.empty() || in.Password.empty()) return fail(std::string(kLoginInput));

  auto remote = remote::newRemote(call.app.origin);
  auto who = remote->login(call.cancel, in.Username, in.Password);
  if (!who) return fail(who.error());
  // The identity is stored before the App changes. If storing fails, the new client is dropped and
  // the earlier sign-in stays.
  if (auto saved = call.app.archive.activate(*who); !saved) return fail(saved.error());

  App& app = call.app;
  app.id = std::move(*who);
  app.remote = std::move(remote);
  app.progress = Progress{};
  return std::string("true");
}

Result<CommandAnswer> runLogout(CommandCall& call) {
  if (auto saved = call.app.archive.activate(Identity{}); !saved) return fail(saved.error());
  App& app = call.app;
  app.id = Identity{};
  app.remote.reset();
  app.progress = Progress{};
  return std::string("true");
}

Result<CommandAnswer> runConnect(CommandCall& call) {
  App& app = call.app;
  const Input& in = call.input;
  if (!app.remote) return fail(std::string(kConnectOffline));
  if (trimSpace(in.Name).empty() || in.Password.empty()) return fail(std::string(kConnectInput));

  auto saved = app.remote->saveAccount(call.cancel, in.Name, in.Tax, in.Password);
  if (!saved) return fail(saved.error());
  // An ID of zero or less, or a tax code that differs once both sides pass through vat, counts as
  // unconfirmed. For example, ID 12 with a matching tax code gives the key "kho-12".
  if (saved->ID <= 0 || vat(saved->Tax) != vat(in.Tax)) return fail(std::string(kNotConfirmed));

  std::string key = "kho-" + std::to_string(saved->ID);
  Identity next = app.id;
  if (!hasKey(next, key)) {
    next.Accounts.push_back(Account{key, saved->Name, saved->Tax, "kho", saved->ID});
  }
  // The stored identity is the copy with the account added, and app.id takes it only after the
  // store accepts it.
  if (auto stored = app.archive.activate(next); !stored) return fail(stored.error());
  app.id = std::move(next);

  std::string answer;
  json::appendString(answer, key);
  return answer;
}

}  // namespace zova::app
