#include "app/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "app/shutdown_signal.h"

namespace zova::app {
namespace {

// Connections are served one per worker; a kept-alive connection holds its
// worker while idle, so there are enough for a browser's parallel
// connections and a few more.
constexpr std::size_t kWorkers = 24;
// Requests a kept-alive connection may carry before it is closed.
constexpr std::size_t kRequestsPerConnection = 1000;

thread_local bool closeAfterThisAnswer = false;

int millis(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

// Waits for `events` on `fd`, retrying on signals; true when ready.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  while (true) {
    int n = ::poll(&p, 1, millis(timeout));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

std::string addressText(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  }
  return text;
}

// One accepted connection as httplib reads and writes it, with the server's
// read and write waits.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, std::chrono::milliseconds readWait, std::chrono::milliseconds writeWait)
      : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

  bool is_readable() const override { return waitFor(sock_, POLLIN, readWait_); }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, writeWait_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    while (true) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    while (true) {
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = addressText(addr, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = addressText(addr, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  int sock_;
  std::chrono::milliseconds readWait_;
  std::chrono::milliseconds writeWait_;
};

}  // namespace

// httplib's own connection loop waits out the whole keep-alive time of an
// idle connection before it notices a stop, so the server runs its own:
// idle waits also watch a wake-up pipe, and every open connection is known
// so that it can be cut when the shutdown grace runs out.
class LoopbackServer::Impl final : public httplib::Server {
 public:
  Impl(LoopbackServer::Handler handler, ServerTimes times) : handler_(std::move(handler)), times_(times) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    set_address_family(AF_INET);
    set_read_timeout(times.headerRead.count());
    set_keep_alive_timeout(times.keepAlive.count());
    set_keep_alive_max_count(kRequestsPerConnection);
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    route();
  }

  ~Impl() override {
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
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
    if (wake_[1] >= 0) {
      ssize_t ignored = ::write(wake_[1], "x", 1);
      (void)ignored;
    }
    closeListener();
    // Not serving yet: there is nothing to wait for, and serving, when it
    // begins, finds the listener closed and ends at once.
    if (!serving || served_.waitUntil(deadline)) return;
    cancel_.request_stop();
    std::lock_guard lock(mu_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  // Every method and path reaches the one handler.
  void route() {
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
      handler_(req, res, nullptr, cancel_.get_token());
    };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& body) { handler_(req, res, &body, cancel_.get_token()); };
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
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

  bool enroll(int sock) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    open_.insert(sock);
    return true;
  }

  void release(int sock) {
    std::lock_guard lock(mu_);
    open_.erase(sock);
  }

  // Waits for the next request on a connection (the header read time for the
  // first, the keep-alive time for later ones); false when it does not come
  // in time, the connection closed, or the server is stopping.
  bool nextRequestArrives(int sock, std::chrono::milliseconds wait) {
    pollfd p[2] = {{sock, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (true) {
      int n = ::poll(p, wake_[0] >= 0 ? 2 : 1, millis(wait));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || p[1].revents != 0) return false;
      return (p[0].revents & POLLIN) != 0 && !stopping();
    }
  }

  bool process_and_close_socket(socket_t sock) override {
    bool ok = false;
    if (enroll(sock)) {
      ConnectionStream stream(sock, times_.headerRead, std::chrono::seconds(write_timeout_sec_));
      for (std::size_t served = 0; served < kRequestsPerConnection && nextRequestArrives(sock, served == 0 ? times_.headerRead : times_.keepAlive);
           ++served) {
        bool lastRequest = served + 1 == kRequestsPerConnection;
        bool closed = false;
        closeAfterThisAnswer = false;
        ok = process_request(stream, lastRequest, closed, [](httplib::Request&) {});
        if (!ok || closed || closeAfterThisAnswer) break;
      }
      release(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  LoopbackServer::Handler handler_;
  ServerTimes times_;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  bool stopping_ = false;
  bool serving_ = false;
  std::set<int> open_;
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
