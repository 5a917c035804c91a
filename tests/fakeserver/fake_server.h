// Runs the fake accounting server (server.py) as a child process for a test
// and drives its control port: fixtures, queued faults, the request log.
// On Windows (under Wine, which cannot wait for a Linux child) a CTest
// fixture starts the server beforehand (background.py) and the helper
// attaches to it; see zova_fake_server_for in CMakeLists.txt.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace zova::fake {

// Files the build made or holds for the fake server.
std::string certsDir();         // the build's testcerts folder
std::string caFile();           // the test CA that signed the server's certificate
std::string untrustedCAFile();  // a CA that signed nothing the server shows
std::string sampleFixture();    // tests/fakeserver/sample.json

// One request as the server received it.
struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Headers;  // in the order received
  std::map<std::string, std::string> Cookies;
  std::string Body;
  // Set when the client closed the connection while a "hold" fault held
  // the request: seconds from the start of the hold.
  std::optional<double> ClientClosedAfter;

  // The first header of that name (ASCII case-insensitive), or "".
  std::string header(std::string_view name) const;
  // The body parsed as JSON (null when it is not JSON).
  json::Value json() const;
};

struct ServerOptions {
  int Port = 0;             // HTTPS port; 0 lets the system choose
  std::string FixtureFile;  // fixture loaded at start; empty: none
  bool Verbose = false;     // log every request to stderr
  // The folder of the server's certificate and key; empty: certsDir(). The
  // Windows build's program, driven from a Linux test, trusts only its own.
  std::string CertsDir;
};

class FakeServer {
 public:
  // Starts the server and waits until it is ready (at most 20 seconds). On
  // Windows: attaches to the fixture's server; the options are not used.
  static Result<std::unique_ptr<FakeServer>> start(ServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"; on Windows "https://localhost:<port>", since
  // Wine matches only names, not addresses, in certificates.
  std::string origin() const;

  // Replaces all data; also forgets sessions, queued faults and the log.
  Status loadFixture(std::string_view fixtureJSON);
  Status loadFixture(const json::Value& fixture);
  // Back to the fixture given at start.
  Status reset();
  // Queues a fault for the next matching request (see README.md).
  Status queueFault(std::string_view faultJSON);
  Status queueFault(const json::Value& fault);
  Status clearFaults();
  // Every request received since the last load, reset or clear.
  Result<std::vector<RecordedRequest>> requests();
  Status clearRequests();
  // Forgets every session: the next call meets an expired session.
  Status expireSessions();
  // The server's current data, with registered accounts and tax-portal pulls.
  Result<json::Value> data();

 private:
  FakeServer() = default;
  Status post(std::string_view path, std::string_view body = {});
  Result<std::string> control(std::string_view method, std::string_view path, std::string_view body = {});

  pid_t pid_ = -1;
  int stdinFd_ = -1;  // closing it tells the server to stop
  int port_ = 0;
  int controlPort_ = 0;
};

}  // namespace zova::fake
