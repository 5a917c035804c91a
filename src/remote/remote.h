// The client of the accounting server: one origin, one HTTP client with an
// in-memory cookie jar, and the server calls built on it.
//
// Every operation takes the caller's cancellation token first; cancelling it
// aborts the exchange in flight, which then fails with errNoConnection.
// A Remote is shared by reference (std::shared_ptr) between a command and
// the sync job; every operation may be called from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records.h"
#include "remote/errors.h"
#include "remote/result_target.h"

namespace zova::remote {

class Transport;

// How the HTTP client of a Remote is built.
struct RemoteOptions {
  std::string CAFile;  // CA bundle trusted instead of the system's; empty: the system's
  std::chrono::milliseconds Timeout{std::chrono::seconds(240)};  // each whole exchange
};

// The program's options: the build's CA bundle and the 240-second time-out.
RemoteOptions defaultRemoteOptions();

// An answer with status 200, its body read through the caller's limit.
struct Answer {
  std::string Body;                // at most the limit's bytes
  std::optional<Error> ReadError;  // the body broke off before its end or the limit
};

// The answer of "save_account": the registered download account.
struct SavedAccount {
  std::int64_t ID = 0;  // "id"
  std::string Name;     // "name"
  std::string Tax;      // "tax_code"
};
Status fromJSON(const json::Value& v, SavedAccount& out);

class Remote {
 public:
  Remote(std::string origin, RemoteOptions options);
  ~Remote();
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;

  const std::string& origin() const { return origin_; }

  // One HTTP exchange: method "GET" or "POST", path beginning with "/", an
  // optional JSON body. Only status 200 succeeds; its body is read up to
  // `bodyLimit` bytes (0: closed unread).
  Result<Answer> request(std::stop_token token, std::string_view method, std::string_view path,
                         std::optional<std::string_view> body = std::nullopt, std::size_t bodyLimit = 0);

  // A JSON-RPC 2.0 call (method "call") with `params` (an object) posted to
  // `path`; its "result" is decoded into `target`.
  Status rpc(std::stop_token token, std::string_view path, const json::Value& params, ResultTarget target);

  // A model method through "/web/dataset/call_kw/<model>/<method>".
  // kwargs is an object, args an array.
  Status call(std::stop_token token, std::string_view model, std::string_view method, json::Value kwargs,
              json::Value args, ResultTarget target);

  // Signs in and finds the user's accounts: download accounts, then company
  // accounts. The password is sent once and not kept.
  Result<Identity> login(std::stop_token token, std::string_view username, std::string_view password);

  // Registers a download account ("save_account"); the caller checks the answer.
  Result<SavedAccount> saveAccount(std::stop_token token, std::string_view name, std::string_view tax,
                                   std::string_view portalPassword);

  // Asks the server to pull one period of a download account's invoices from
  // the tax portal. `word` is "query" or "sco-query"; days are YYYY-MM-DD.
  Status pullPortal(std::stop_token token, const Account& account, std::string_view first, std::string_view last,
                    std::string_view kind, std::string_view word);

  // The complete, checked invoice list of one kind and date range, in
  // ascending ID order; an error and no rows when any record breaks a rule.
  Result<std::vector<Invoice>> rows(std::stop_token token, std::string_view kind, std::string_view from,
                                    std::string_view to, const Account& account);

  // The original file of one invoice, at most 32 MiB, bytes as received.
  Result<std::string> file(std::stop_token token, const Account& account, const Invoice& invoice);

 private:
  std::string origin_;
  std::string host_;  // the origin's host, for the cookies the program adds
  std::unique_ptr<Transport> transport_;
};

std::shared_ptr<Remote> newRemote(std::string origin);
std::shared_ptr<Remote> newRemote(std::string origin, RemoteOptions options);

}  // namespace zova::remote
