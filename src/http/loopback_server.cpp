#include "http/loopback_server.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "http/request_reader.h"
#include "http/worker_pool.h"

namespace zova::http {
namespace {

using Clock = std::chrono::steady_clock;

// Requests are answered one per worker. A request needs a worker only once
// it has fully arrived, and the commands run one at a time anyway, so a few
// more workers than a browser's parallel connections suffice.
constexpr std::size_t kWorkers = 16;
// Requests a kept-alive connection may carry before it is closed.
constexpr std::size_t kRequestsPerConnection = 1000;
// Read in steps of this size, and at most kReadPerTurn from one connection
// before the others get their turn.
constexpr std::size_t kReadStep = 65536;
constexpr std::size_t kReadPerTurn = 4 * kReadStep;
// After a refusal the connection's remaining bytes are read and dropped for
// a moment, so that the client sees the answer rather than a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kMaxDrainBytes = 1 << 20;

enum class Phase {
  Waiting,   // no byte of the next request yet
  Reading,   // part of a request has arrived
  Busy,      // a worker answers the request
  Draining,  // refused; reading and dropping until it closes
};

struct Connection {
  platform::Socket sock = platform::kNoSocket;
  Phase phase = Phase::Waiting;
  RequestReader reader;
  std::string early;  // bytes after the request in hand: the next request's
  Clock::time_point deadline;
  Clock::time_point since;  // when the connection entered its phase
  std::size_t served = 0;
  std::size_t drained = 0;
  std::stop_source cancel;  // the request in hand's
  bool peerGone = false;    // the client closed while its answer was being made
  bool closeAfterAnswer = false;
};

using ConnectionPtr = std::shared_ptr<Connection>;

void plainRefusal(const HttpRequest&, bool, int status, HttpResponse& res) { res.status = status; }

}  // namespace

class LoopbackServer::Impl {
 public:
  Impl(Handler handler, ServerSettings settings)
      : handler_(std::move(handler)),
        times_(settings.times),
        refusal_(settings.refusal ? std::move(settings.refusal) : plainRefusal),
        admission_(std::move(settings.admission)),
        requestTaken_(std::move(settings.requestTaken)),
        afterAnswer_(std::move(settings.afterAnswer)) {}

  ~Impl() {
    if (listener_ != platform::kNoSocket) platform::closeSocket(listener_);
  }

  Result<int> bind() {
    int port = 0;
    auto sock = platform::listenLoopback(port);
    if (!sock) return fail(sock.error());
    listener_ = *sock;
    return port;
  }

  Status serve() {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return {};
      serving_ = true;
    }
    Status result;
    try {
      WorkerPool workers(kWorkers);
      workers_ = &workers;
      result = receive();
      dropUnanswered();
      // Leaving this block waits for the workers' last tasks.
    } catch (const std::exception& e) {
      result = fail(std::string("http server: ") + e.what());
    }
    workers_ = nullptr;
    closeReturned();
    {
      std::lock_guard lock(mu_);
      serving_ = false;
      served_ = true;
    }
    idle_.notify_all();
    return result;
  }

  void shutdown(Clock::duration grace) {
    auto deadline = Clock::now() + grace;
    std::unique_lock lock(mu_);
    stopping_ = true;
    bell_.ring();
    if (!serving_) {
      // Serving, when it begins, ends at once; new clients are refused now.
      if (!served_) closeListener();
      return;
    }
    if (idle_.wait_until(lock, deadline, [this] { return busy_.empty() || served_; })) return;
    for (const ConnectionPtr& c : busy_) {
      c->cancel.request_stop();
      platform::cutConnection(c->sock);
    }
  }

 private:
  // The reception loop: accepts, reads and times every connection that is
  // not being answered, and watches those that are for their end.
  Status receive() {
    while (true) {
      takeReturned();
      if (isStopping()) {
        closeListener();
        dropUnanswered();
        if (connections_.empty()) return {};
      }
      std::vector<platform::SocketWatch> watches;
      std::vector<ConnectionPtr> watched;
      bool listening = listener_ != platform::kNoSocket;
      if (listening) watches.push_back({listener_, true});
      for (auto& [sock, c] : connections_) {
        if (c->peerGone) continue;  // nothing more to learn from it
        watches.push_back({sock, c->phase != Phase::Busy});
        watched.push_back(c);
      }
      if (platform::waitSockets(watches, bell_, untilNextDeadline()) < 0) {
        return fail("http server: waiting for connections failed");
      }
      std::size_t first = 0;
      if (listening) {
        first = 1;
        if (watches[0].readable || watches[0].ended) {
          if (!acceptWaiting()) return fail("accept tcp4: the listener failed");
        }
      }
      for (std::size_t i = first; i < watches.size(); ++i) attend(watched[i - first], watches[i]);
      expire();
    }
  }

  bool acceptWaiting() {
    for (std::size_t i = 0; i < kMaxConnections; ++i) {
      bool failed = false;
      platform::Socket sock = platform::acceptConnection(listener_, failed);
      if (failed) return false;
      if (sock == platform::kNoSocket) return true;
      if (admission_ && !admission_(sock)) {
        platform::closeSocket(sock);
        continue;
      }
      if (connections_.size() >= kMaxConnections && !evictOne()) {
        platform::closeSocket(sock);
        continue;
      }
      auto c = std::make_shared<Connection>();
      c->sock = sock;
      c->since = Clock::now();
      c->deadline = c->since + times_.headerRead;
      connections_[sock] = c;
    }
    return true;
  }

  // Makes room for a new connection: the oldest idle one goes, else the
  // oldest still reading its head; false when every one is in use.
  bool evictOne() {
    ConnectionPtr victim;
    for (Phase phase : {Phase::Waiting, Phase::Draining, Phase::Reading}) {
      for (auto& [sock, c] : connections_) {
        if (c->phase != phase || (phase == Phase::Reading && c->reader.headRead())) continue;
        if (!victim || c->since < victim->since) victim = c;
      }
      if (victim) break;
    }
    if (!victim) return false;
    close(victim);
    return true;
  }

  void attend(const ConnectionPtr& c, const platform::SocketWatch& w) {
    if (!isOpen(c)) return;  // evicted meanwhile
    if (c->phase == Phase::Busy) {
      if (w.ended) {
        c->peerGone = true;
        c->cancel.request_stop();
      }
      return;
    }
    if (w.readable || w.ended) readFrom(c);
  }

  void readFrom(const ConnectionPtr& c) {
    char buf[kReadStep];
    std::size_t total = 0;
    while (total < kReadPerTurn && isOpen(c) && c->phase != Phase::Busy) {
      auto got = platform::receiveAvailable(c->sock, buf, sizeof buf);
      if (got.ended) {
        close(c);
        return;
      }
      if (got.wouldBlock) return;
      total += got.count;
      if (c->phase == Phase::Draining) {
        c->drained += got.count;
        if (c->drained > kMaxDrainBytes) close(c);
        continue;
      }
      take(c, std::string_view(buf, got.count));
    }
  }

  // Gives bytes to the connection's request reader, and acts on what it
  // says.
  void take(const ConnectionPtr& c, std::string_view bytes) {
    while (!bytes.empty()) {
      bool hadHead = c->reader.headRead();
      if (c->phase == Phase::Waiting) enter(c, Phase::Reading, times_.headerRead);
      std::size_t used = 0;
      auto step = c->reader.take(bytes, used);
      bytes.remove_prefix(used);
      if (step == RequestReader::Step::Refused) {
        refuse(c, c->reader.refusal());
        return;
      }
      if (step == RequestReader::Step::Complete) {
        c->early.append(bytes);
        answer(c);
        return;
      }
      if (!hadHead && c->reader.headRead()) c->deadline = Clock::now() + times_.bodyRead;
    }
  }

  void enter(const ConnectionPtr& c, Phase phase, std::chrono::milliseconds allowed) {
    c->phase = phase;
    c->since = Clock::now();
    c->deadline = c->since + allowed;
  }

  // Hands a complete request to a worker.
  void answer(const ConnectionPtr& c) {
    enter(c, Phase::Busy, std::chrono::milliseconds(0));
    c->cancel = std::stop_source();
    {
      std::lock_guard lock(mu_);
      busy_.insert(c);
    }
    if (requestTaken_) requestTaken_();
    workers_->enqueue([this, c] { answerOn(c); });
  }

  // On a worker: runs the handler and writes its whole answer.
  void answerOn(const ConnectionPtr& c) {
    HttpRequest& req = c->reader.request();
    HttpResponse res;
    bool failed = false;
    try {
      handler_(req, res, c->cancel.get_token());
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed) res = HttpResponse{500, {}, {}};
    bool closing = failed || !c->reader.keepAlive() || c->served + 1 >= kRequestsPerConnection || isStopping() ||
                   c->cancel.stop_requested();
    std::string head = answerHead(res, closing);
    std::string_view body = req.method == "HEAD" ? std::string_view() : std::string_view(res.body);
    bool sent = platform::sendWhole(c->sock, head, body, times_.writeStall);
    c->closeAfterAnswer = closing || !sent;
    {
      std::lock_guard lock(mu_);
      busy_.erase(c);
      returned_.push_back(c);
    }
    idle_.notify_all();
    bell_.ring();
    if (afterAnswer_) {
      const std::size_t answerBytes = res.body.size();
      res = HttpResponse{};
      afterAnswer_(answerBytes);
    }
  }

  // Connections whose answer has been written come back to the reception.
  void takeReturned() {
    std::vector<ConnectionPtr> back;
    {
      std::lock_guard lock(mu_);
      back.swap(returned_);
    }
    for (const ConnectionPtr& c : back) {
      if (c->closeAfterAnswer) {
        close(c);
        continue;
      }
      ++c->served;
      c->reader.reset();
      enter(c, Phase::Waiting, times_.keepAlive);
      std::string early = std::move(c->early);
      c->early.clear();
      take(c, early);
    }
  }

  // A request that cannot be read gets its refusal, then the connection
  // drains for a moment and closes.
  void refuse(const ConnectionPtr& c, int status) {
    HttpResponse res;
    refusal_(c->reader.request(), c->reader.headRead(), status, res);
    std::string head = answerHead(res, true);
    // A refusal is small and the first thing written, so it fits in the
    // socket's buffer; a client that does not take it loses it.
    platform::sendWhole(c->sock, head, res.body, std::chrono::milliseconds(0));
    platform::shutdownSending(c->sock);
    enter(c, Phase::Draining, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
    c->drained = 0;
  }

  // Connections past their time: a request whose body did not arrive in
  // time is refused; anything else simply closes.
  void expire() {
    auto now = Clock::now();
    std::vector<ConnectionPtr> late;
    for (auto& [sock, c] : connections_) {
      if (c->phase != Phase::Busy && c->deadline <= now) late.push_back(c);
    }
    for (const ConnectionPtr& c : late) {
      if (c->phase == Phase::Reading && c->reader.headRead()) {
        refuse(c, 400);  // then closed at once: the client has stopped sending
      }
      close(c);
    }
  }

  std::chrono::milliseconds untilNextDeadline() const {
    auto now = Clock::now();
    auto next = now + std::chrono::seconds(60);
    for (const auto& [sock, c] : connections_) {
      if (c->phase != Phase::Busy) next = std::min(next, c->deadline);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    return std::max(wait, std::chrono::milliseconds(0));
  }

  bool isOpen(const ConnectionPtr& c) const {
    auto it = connections_.find(c->sock);
    return it != connections_.end() && it->second == c;
  }

  void closeListener() {
    if (listener_ == platform::kNoSocket) return;
    platform::closeSocket(listener_);
    listener_ = platform::kNoSocket;
  }

  void close(const ConnectionPtr& c) {
    auto it = connections_.find(c->sock);
    if (it == connections_.end() || it->second != c) return;
    platform::closeSocket(c->sock);
    connections_.erase(it);
  }

  // Every connection not being answered closes at once (on stopping, or
  // when the reception fails).
  void dropUnanswered() {
    std::vector<ConnectionPtr> idle;
    for (auto& [sock, c] : connections_) {
      if (c->phase != Phase::Busy) idle.push_back(c);
    }
    for (const ConnectionPtr& c : idle) close(c);
  }

  // After the workers have ended: the connections they gave back.
  void closeReturned() {
    std::lock_guard lock(mu_);
    for (const ConnectionPtr& c : returned_) platform::closeSocket(c->sock);
    returned_.clear();
    connections_.clear();
    closeListener();
  }

  bool isStopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  Handler handler_;
  ServerTimes times_;
  Refusal refusal_;
  Admission admission_;
  RequestTaken requestTaken_;
  AfterAnswer afterAnswer_;
  platform::Socket listener_ = platform::kNoSocket;
  platform::Doorbell bell_;
  WorkerPool* workers_ = nullptr;
  // Owned by the reception thread.
  std::map<platform::Socket, ConnectionPtr> connections_;

  std::mutex mu_;
  std::condition_variable idle_;  // a busy connection came back, or serving ended
  bool stopping_ = false;
  bool serving_ = false;
  bool served_ = false;
  std::set<ConnectionPtr> busy_;
  std::vector<ConnectionPtr> returned_;
};

LoopbackServer::LoopbackServer(Handler handler, ServerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(settings))) {}

LoopbackServer::~LoopbackServer() = default;

Result<int> LoopbackServer::bind() { return impl_->bind(); }
Status LoopbackServer::serve() { return impl_->serve(); }
void LoopbackServer::shutdown(std::chrono::steady_clock::duration grace) { impl_->shutdown(grace); }

}  // namespace zova::http
