/*
 * Runs HTTP exchanges on libcurl. A Shared object holds the share handle whose cookie jar all
 * channels use, with one mutex per lock-data kind. Channels, each an easy handle in its own multi
 * handle, are set up once and pooled for reuse. send takes a channel, sets the per-exchange
 * options, drives the transfer while watching the stop token and returns the channel to the pool.
 * It then turns the callbacks' Transfer state into a Response or an error.
 */
#include "remote/transport.h"

#include <curl/curl.h>

#include <array>
#include <utility>

namespace zova::remote {
namespace {

bool curlReady() {
  // The function-local static runs curl_global_init once, on first use, under the language's
  // thread-safe initialisation. A failure is remembered, and every Shared built afterwards stays
  // unusable.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

Error unformed(std::string_view why) { return Error("remote: the request cannot be formed: " + std::string(why)); }

// One exchange's state, filled by curl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  std::size_t limit = 0;
  std::string body;
  long status = 0;  // set when the final answer's header block has ended
  bool limitReached = false;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  std::string_view line(data, len);
  // Only the blank line that ends a header block is acted on. Every other header line passes
  // through unchanged.
  if (line != "\r\n" && line != "\n") return len;
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return len;  // an interim answer; the final one follows
  t->status = code;
  // Returning fewer bytes than curl passed makes it abort the transfer, so a non-200 body is never
  // read. status is already set, so send still reports the status.
  return code == 200 ? len : 0;  // any other status: stop before its body
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  // body never grows past limit, so room cannot wrap. Example: with limit 10, 6 bytes kept and a
  // chunk of 8, room is 4; those 4 bytes are kept and the transfer stops. With limit 0, the first
  // chunk stops it and nothing is kept.
  std::size_t room = t->limit - t->body.size();
  if (len > room) {
    t->body.append(data, room);
    t->limitReached = true;
    return 0;  // enough has been read; stop the transfer
  }
  t->body.append(data, len);
  return len;
}

}  // namespace

struct Transport::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  curl_slist* jsonHeaders = nullptr;

  Shared() {
    if (!curlReady()) return;
    // The header list is made before the share handle. If the share fails, usable() is false, and
    // the destructor still frees the list.
    jsonHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
    share = curl_share_init();
    if (!share) return;
    // this becomes the userdata of the lock callbacks, which is why Shared can be neither copied
    // nor moved.
    bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
    // Any refused option releases the share, so usable() reports false.
    if (!ok) {
      curl_share_cleanup(share);
      share = nullptr;
    }
  }
  ~Shared() {
    if (share) curl_share_cleanup(share);
    curl_slist_free_all(jsonHeaders);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  bool usable() const { return share != nullptr && jsonHeaders != nullptr; }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks.at(static_cast<std::size_t>(data)).unlock();
  }
};

// An easy handle in a multi handle of its own; the multi handle keeps the
// channel's open connections between exchanges.
struct Transport::Channel {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  // Either init may return null; take checks both before using the channel.
  Channel() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Channel() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
};

namespace {

// The options every exchange of a channel shares, set once: curl_easy_reset
// would drop the cookie engine's pending file list without freeing it.
bool setUpChannel(CURL* e, CURLSH* share, const RemoteOptions& options) {
  bool ok = true;
  // ok stays false after the first refusal, and the later set calls skip curl.
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
  set(CURLOPT_SHARE, share);
  set(CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine, shared through `share`
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.Timeout.count()));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty CAFile leaves curl's default bundle in place.
  if (!options.CAFile.empty()) set(CURLOPT_CAINFO, options.CAFile.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  return ok;
}

// Sets what differs between exchanges; false when an option is refused.
bool setUpExchange(CURL* e, curl_slist* jsonHeaders, const Exchange& ex, Transfer& t) {
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
  set(CURLOPT_URL, ex.url.c_str());
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_HTTPHEADER, ex.body ? jsonHeaders : nullptr);
  // A reused handle keeps the previous method's options, so GET must be set explicitly after a
  // POST. POSTFIELDS does not copy the body, which stays valid because ex outlives the transfer in
  // send.
  if (ex.method == "POST") {
    std::string_view body = ex.body.value_or(std::string_view());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());  // never null: null means "read stdin"
  } else if (ex.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    // Any other method is refused before curl is asked to do anything.
    return false;
  }
  return ok;
}

}  // namespace

Transport::Transport(const RemoteOptions& options) : options_(options), shared_(std::make_unique<Shared>()) {}

Transport::~Transport() = default;

// Reuses the most recently returned channel. A new channel is built outside the lock.
std::unique_ptr<Transport::Channel> Transport::take() {
  {
    std::lock_guard lock(poolMu_);
    if (!idle_.empty()) {
      auto ch = std::move(idle_.back());
      idle_.pop_back();
      return ch;
    }
  }
  auto ch = std::make_unique<Channel>();
  // A channel that failed its setup is destroyed here rather than pooled.
  if (!ch->multi || !ch->easy || !setUpChannel(ch->easy, shared_->share, options_)) return nullptr;
  return ch;
}

// send returns the channel here on every path after take, failures included, so its connections
// stay available for reuse.
void Transport::give(std::unique_ptr<Channel> channel) {
  std::lock_guard lock(poolMu_);
  idle_.push_back(std::move(channel));
}

namespace {

// Drives the transfer until it ends or the token is cancelled. Returns the
// transfer's result, or nothing when cancelled.
std::optional<CURLcode> drive(CURLM* multi, std::stop_token token) {
  // curl_multi_wakeup breaks a pending curl_multi_poll, so cancellation is seen without waiting
  // out the 1000 ms poll.
  std::stop_callback wake(token, [multi] { curl_multi_wakeup(multi); });
  int running = 1;
  for (;;) {
    // The token is checked before both perform and poll, so a stop that arrives at either point
    // returns without further work.
    if (token.stop_requested()) return std::nullopt;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (token.stop_requested()) return std::nullopt;
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  // The transfer's outcome comes from its completion message. If there is none, the result is
  // treated as a start-up failure.
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  return CURLE_FAILED_INIT;
}

}  // namespace

Result<Response> Transport::send(std::stop_token token, const Exchange& ex) {
  if (token.stop_requested()) return fail(errNoConnection);
  if (!shared_->usable()) return fail(unformed("the HTTP client could not be started"));
  auto ch = take();
  if (!ch) return fail(unformed("the HTTP client could not be started"));

  Transfer t;
  t.easy = ch->easy;
  t.limit = ex.bodyLimit;
  if (!setUpExchange(ch->easy, shared_->jsonHeaders, ex, t)) {
    give(std::move(ch));
    return fail(unformed("unsupported method or option"));
  }
  if (curl_multi_add_handle(ch->multi, ch->easy) != CURLM_OK) {
    give(std::move(ch));
    return fail(unformed("the HTTP client could not be started"));
  }
  std::optional<CURLcode> rc = drive(ch->multi, token);
  // The handle is removed before the channel goes back, so the pooled channel is idle while its
  // multi handle keeps the connections.
  curl_multi_remove_handle(ch->multi, ch->easy);
  give(std::move(ch));

  // Only onHeader sets a status other than 200, and it then aborted the transfer, so the curl
  // error in rc is ignored here.
  if (t.status != 0 && t.status != 200) return Response{t.status, {}};
  if (t.status == 200) {
    Response r{200, Answer{std::move(t.body), std::nullopt}};
    // Cancellation after a 200 header keeps the partial body but marks it unfinished.
    if (!rc) {
      r.answer.ReadError = Error("remote: cancelled while the answer was read");
    } else if (*rc != CURLE_OK && !t.limitReached) {
      r.answer.ReadError = Error(std::string("remote: reading the answer: ") + curl_easy_strerror(*rc));
    }
    return r;
  }
  // With no status line, only a malformed URL or a scheme other than https counts as a request
  // that cannot be formed. Everything else is reported as errNoConnection.
  if (rc && (*rc == CURLE_URL_MALFORMAT || *rc == CURLE_UNSUPPORTED_PROTOCOL))
    return fail(unformed(curl_easy_strerror(*rc)));
  return fail(errNoConnection);
}

Status Transport::addCookie(const std::string& netscapeLine) {
  if (!shared_->usable()) return fail(unformed("the HTTP client could not be started"));
  auto ch = take();
  if (!ch) return fail(unformed("the HTTP client could not be started"));
  // The cookie reaches the shared jar through a channel's easy handle, since the share is attached
  // through that handle.
  bool ok = curl_easy_setopt(ch->easy, CURLOPT_COOKIELIST, netscapeLine.c_str()) == CURLE_OK;
  give(std::move(ch));
  if (!ok) return fail("remote: the cookie could not be added");
  return {};
}

}  // namespace zova::remote
