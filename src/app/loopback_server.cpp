#include "app/loopback_server.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "app/shutdown_signal.h"
#include "platform/connection_io.h"

namespace zova::app {
namespace {

// Connections are served one per worker; a kept-alive connection holds its
// worker while idle, so there are enough for a browser's parallel
// connections and a few more.
constexpr std::size_t kWorkers = 24;
// Requests a kept-alive connection may carry before it is closed.
constexpr std::size_t kRequestsPerConnection = 1000;

thread_local bool closeAfterThisAnswer = false;

// One accepted connection as httplib reads and writes it, with the server's
// read and write waits.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(platform::Socket sock, std::chrono::milliseconds readWait, std::chrono::milliseconds writeWait)
      : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

  bool is_readable() const override { return platform::waitReadable(sock_, readWait_); }
  bool is_writable() const override { return platform::waitWritable(sock_, writeWait_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return platform::receiveSome(sock_, ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return platform::sendSome(sock_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = platform::peerAddress(sock_, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = platform::localAddress(sock_, port); }
  socket_t socket() const override { return sock_; }

 private:
  platform::Socket sock_;
  std::chrono::milliseconds readWait_;
  std::chrono::milliseconds writeWait_;
};

}  // namespace

// httplib's own connection loop waits out the whole keep-alive time of an
// idle connection before it notices a stop, so the server runs its own:
// idle waits also watch a wake-up, and every open connection is known
// so that it can be cut when the shutdown grace runs out.
class LoopbackServer::Impl final : public httplib::Server {
 public:
  Impl(LoopbackServer::Handler handler, ServerTimes times) : handler_(std::move(handler)), times_(times) {
    set_address_family(AF_INET);
    set_read_timeout(times.headerRead.count());
    set_keep_alive_timeout(times.keepAlive.count());
    set_keep_alive_max_count(kRequestsPerConnection);
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    route();
  }

  Result<int> bindLoopback() {
    errno = 0;
    int port = bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      return fail("listen tcp4 127.0.0.1:0: " + std::generic_category().message(errno ? errno : EADDRNOTAVAIL));
    }
    return port;
  }

  Status serveUntilStopped() {
    {
      std::lock_guard lock(mu_);
      serving_ = true;
    }
    bool ok = listen_after_bind();
    served_.raise();
    if (!ok && !stopping()) return fail("accept tcp4: the listener failed");
    return {};
  }

  void shutdown(std::chrono::steady_clock::duration grace) {
    auto deadline = std::chrono::steady_clock::now() + grace;
    bool serving = false;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      serving = serving_;
    }
    wakeup_.raise();
    closeListener();
    // Not serving yet: there is nothing to wait for, and serving, when it
    // begins, finds the listener closed and ends at once.
    if (!serving || served_.waitUntil(deadline)) return;
    cancel_.request_stop();
    std::lock_guard lock(mu_);
    for (platform::Socket sock : open_) platform::cutConnection(sock);
  }

 private:
  // Every method and path reaches the one handler.
  void route() {
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
      handler_(req, res, nullptr, cancel_.get_token());
    };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
      handler_(req, res, &body, cancel_.get_token());
    };
    Get(".*", plain);
    Options(".*", plain);
    Post(".*", withBody);
    Put(".*", withBody);
    Patch(".*", withBody);
    Delete(".*", withBody);
  }

  bool stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  // Works also before serving has begun: the accept loop then never starts.
  void closeListener() {
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      platform::cutConnection(sock);
      platform::closeSocket(sock);
    }
  }

  bool enroll(platform::Socket sock) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    open_.insert(sock);
    return true;
  }

  void release(platform::Socket sock) {
    std::lock_guard lock(mu_);
    open_.erase(sock);
  }

  // Waits for the next request on a connection (the header read time for the
  // first, the keep-alive time for later ones); false when it does not come
  // in time, the connection closed, or the server is stopping.
  bool nextRequestArrives(platform::Socket sock, std::chrono::milliseconds wait) {
    return wakeup_.waitForData(sock, wait) && !stopping();
  }

  bool process_and_close_socket(socket_t sock) override {
    bool ok = false;
    if (enroll(sock)) {
      ConnectionStream stream(sock, times_.headerRead, std::chrono::seconds(write_timeout_sec_));
      for (std::size_t served = 0; served < kRequestsPerConnection &&
                                   nextRequestArrives(sock, served == 0 ? times_.headerRead : times_.keepAlive);
           ++served) {
        bool lastRequest = served + 1 == kRequestsPerConnection;
        bool closed = false;
        closeAfterThisAnswer = false;
        ok = process_request(stream, lastRequest, closed, [](httplib::Request&) {});
        if (!ok || closed || closeAfterThisAnswer) break;
      }
      release(sock);
    }
    platform::cutConnection(sock);
    platform::closeSocket(sock);
    return ok;
  }

  LoopbackServer::Handler handler_;
  ServerTimes times_;
  platform::Wakeup wakeup_;
  std::mutex mu_;
  bool stopping_ = false;
  bool serving_ = false;
  std::set<platform::Socket> open_;
  std::stop_source cancel_;
  ShutdownSignal served_;
};

LoopbackServer::LoopbackServer(Handler handler, ServerTimes times)
    : impl_(std::make_unique<Impl>(std::move(handler), times)) {}

LoopbackServer::~LoopbackServer() = default;

Result<int> LoopbackServer::bind() { return impl_->bindLoopback(); }
Status LoopbackServer::serve() { return impl_->serveUntilStopped(); }
void LoopbackServer::shutdown(std::chrono::steady_clock::duration grace) { impl_->shutdown(grace); }

void LoopbackServer::closeAfterAnswer(httplib::Response& res) {
  res.set_header("Connection", "close");
  closeAfterThisAnswer = true;
}

}  // namespace zova::app
