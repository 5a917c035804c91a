// The fake server as a child process of the test (Linux), driven over its
// control port with libcurl.
#include "fakeserver/fake_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

// Starts the fake HTTPS server as a python3 child process and drives it. start creates two
// close-on-exec pipes and spawns the server script with the child's stdin and stdout on them. It
// then reads one "READY https=N control=M" line within 20 seconds to learn both ports. The object
// keeps the write end of the child's stdin, and the script is told to exit when that input ends.
// The destructor closes that pipe, sends SIGTERM and reaps the child. control sends requests to
// the plain-HTTP control port with libcurl and returns the body only on status 200.
extern char** environ;

namespace zova::fake {
namespace {

// Reads one line from `fd` within the deadline; empty when none came.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    // The remaining time is recomputed on every pass, so an interrupted or timed-out poll cannot
    // stretch the overall deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A timeout or an error such as EINTR loops back, and the check above then ends the wait once
    // the deadline has passed.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // Reading one byte at a time means nothing after the newline is consumed from the pipe.
    ssize_t n = read(fd, &c, 1);
    // End of file or a read error returns empty, discarding any partial line read so far.
    if (n <= 0) return {};
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// Curl must not send loopback traffic through a proxy from the environment.
void bypassProxyForLoopback() {
  // The variables are set only when neither spelling exists, so a list the user already set is
  // left as it is.
  if (!std::getenv("no_proxy") && !std::getenv("NO_PROXY")) {
    setenv("no_proxy", "127.0.0.1,localhost", 0);
    setenv("NO_PROXY", "127.0.0.1,localhost", 0);
  }
}

// This is the curl write callback. Returning size*count tells curl that every byte was taken; any
// other value would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Result<std::unique_ptr<FakeServer>> FakeServer::start(ServerOptions options) {
  bypassProxyForLoopback();
  // libcurl needs its global init before control calls curl_easy_init.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int in[2], out[2];
  // With O_CLOEXEC, the parent's pipe ends do not leak into this or any other child. The dup2 onto
  // fds 0 and 1 gives the child copies without the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return fail("fake server: pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return fail("fake server: pipe failed");
  }
  std::string script = std::string(ZOVA_FAKESERVER_DIR) + "/server.py";
  std::string certs = options.CertsDir.empty() ? certsDir() : options.CertsDir;
  std::vector<std::string> args = {"python3",
                                   script,
                                   "--port",
                                   std::to_string(options.Port),
                                   "--cert",
                                   certs + "/server.pem",
                                   "--key",
                                   certs + "/server.key",
                                   "--exit-on-stdin-eof"};
  if (!options.FixtureFile.empty()) args.insert(args.end(), {"--fixture", options.FixtureFile});
  if (!options.Verbose) args.push_back("--quiet");
  std::vector<char*> argv;
  // argv points into the strings owned by args, so args must stay alive until the spawn has
  // happened.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Then out[0] sees EOF if the child dies, and the child sees
  // EOF on stdin once stdinFd_ is closed.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return fail(std::string("fake server: cannot start python3: ") + std::strerror(rc));
  }

  std::unique_ptr<FakeServer> server(new FakeServer());
  // pid_ and stdinFd_ are set before the wait for READY. An early failure return then destroys
  // server, and its destructor stops and reaps the child.
  server->pid_ = pid;
  server->stdinFd_ = in[1];
  // For example, "READY https=8443 control=8444" sets port_ to 8443 and controlPort_ to 8444. A
  // timeout yields an empty line, which fails the scan.
  std::string line = readLine(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(20));
  close(out[0]);
  if (std::sscanf(line.c_str(), "READY https=%d control=%d", &server->port_, &server->controlPort_) != 2)
    return fail("fake server: did not start (said \"" + line + "\")");
  return server;
}

FakeServer::~FakeServer() {
  if (stdinFd_ >= 0) close(stdinFd_);
  // waitpid blocks until the child exits, which reaps it and leaves no zombie.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string FakeServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

Result<std::string> FakeServer::control(std::string_view method, std::string_view path, std::string_view body) {
  CURL* curl = curl_easy_init();
  if (!curl) return fail("fake server: curl_easy_init failed");
  std::string url = "http://127.0.0.1:" + std::to_string(controlPort_) + std::string(path);
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // "*" turns off every proxy for this handle, whatever the environment holds.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Without NOSIGNAL, libcurl may use signals for its timeouts, which is unsafe with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // Any method other than POST is sent as curl's default GET.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The size is set explicitly, and an empty body passes a literal "" because the data pointer
    // of an empty view may be null.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // status stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return fail(std::string("fake server control: ") + curl_easy_strerror(rc));
  // On a non-200 status, the server's answer body becomes the error text.
  if (status != 200) return fail("fake server control " + std::string(path) + ": " + answer);
  return answer;
}

}  // namespace zova::fake
