// The page's requests to the running program (the real zova-hoadon with a
// private home and a fake browser), beside a trivial loopback HTTP server
// written here that answers a fixed body, measured the same way in one run:
//   State/<server>/threads:1  "state" on one kept-alive connection
//   State/<server>/threads:4  the same on four connections at once
//   Detail/<server>           "detail" of an invoice whose original is 29 KB;
//                             the trivial server answers a body of the same
//                             size as the program's answer
//   Original/<server>         "original" of that invoice: the file itself;
//                             the trivial server answers a body of its size
// Each request leaves in one write; the client reads the whole answer before
// sending the next. At the end it prints the request rates, the medians, the
// ratios to the trivial server and the goals: a state median under 1 ms, and
// at least a quarter of the trivial server's request rate.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/program_runner.h"
#include "support/raw_http.h"

namespace {

using namespace zova;
using namespace zova::testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kOriginalSize = 29 * 1024;
constexpr std::int64_t kInvoiceID = 5;
const char* const kDetailInput = R"({"Account":"kho-12","ID":5})";

// An invoice original of at least 29 KB that matches the stored row.
std::string largeOriginal() {
  InvoiceDoc doc;
  std::string text;
  for (int i = 0; text.size() < kOriginalSize; ++i) {
    for (const Line& line : sampleLines()) {
      doc.lines.push_back(line);
      doc.lines.back().Name += " " + std::to_string(i);
    }
    text = invoiceDocument(doc);
  }
  return text;
}

// --- A trivial loopback HTTP server ----------------------------------------

// Answers every request on a kept-alive connection, in one write, with a
// fixed small body, or with the body set for its path.
class TrivialServer {
 public:
  TrivialServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("the trivial server cannot listen");
    }
    port = ntohs(addr.sin_port);
    std::thread([this] { acceptLoop(); }).detach();
  }

  void setBody(const std::string& path, const std::string& body) {
    std::lock_guard lock(mu_);
    answers_[path] = answer(body);
  }

  int port = 0;

 private:
  static std::string answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  void acceptLoop() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([this, fd] { serve(fd); }).detach();
    }
  }

  static std::size_t contentLength(std::string_view head) {
    std::string lower(head);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      std::size_t headEnd;
      while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::size_t end = headEnd + 4 + contentLength(std::string_view(buffer).substr(0, headEnd));
      while (buffer.size() < end) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::size_t pathAt = buffer.find(' ') + 1;
      std::string path = buffer.substr(pathAt, buffer.find(' ', pathAt) - pathAt);
      buffer.erase(0, end);
      std::string out;
      {
        std::lock_guard lock(mu_);
        auto found = answers_.find(path);
        out = found == answers_.end() ? small_ : found->second;
      }
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        return (void)::close(fd);
      }
    }
  }

  int listener_ = -1;
  std::mutex mu_;
  std::string small_ = answer("{}\n");
  std::map<std::string, std::string> answers_;
};

// --- The servers under test ------------------------------------------------

// Sizes of the stored original and of the program's detail answer.
std::size_t originalSize = 0, detailSize = 0;

struct Target {
  int port = 0;
  std::string state;   // the "state" request (or its stand-in), kept-alive
  std::string detail;    // the "detail" request (or its stand-in)
  std::string original;  // the "original" request (or its stand-in)
};

// The real program over a store holding invoice 5 with a 29 KB original.
const Target& program() {
  static std::unique_ptr<ProgramHome> home;
  static std::unique_ptr<Program> running;
  static const Target target = [] {
    home = std::make_unique<ProgramHome>();
    Invoice row = matchingRow();
    row.ID = kInvoiceID;
    std::string original = largeOriginal();
    originalSize = original.size();
    storeEarlierRun(home->storeFile(), {row}, {{row, original}});
    running = std::make_unique<Program>(*home);
    if (!running->waitForWindow()) throw std::runtime_error("the program did not start: " + running->standardError());
    Target t;
    t.port = running->port;
    t.state = stateRequest(running->host, running->token);
    t.detail = rawRequest("POST", "/api/detail", running->host,
                          {"X-ZOVA-App: " + running->token, "Content-Type: application/json"}, kDetailInput);
    t.original = rawRequest("POST", "/api/original", running->host,
                            {"X-ZOVA-App: " + running->token, "Content-Type: application/json"}, kDetailInput);
    return t;
  }();
  return target;
}

// The program's detail answer once, to size the trivial server's stand-in.
std::string detailAnswerBody() {
  RawConnection c(program().port);
  c.send(program().detail);
  auto answer = c.readAnswer(std::chrono::seconds(30));
  if (!answer || answer->status != 200) throw std::runtime_error("the program does not answer detail");
  return answer->body;
}

const Target& trivial() {
  static TrivialServer server;
  static const Target target = [] {
    detailSize = detailAnswerBody().size();
    server.setBody("/large", std::string(detailSize, 'x'));
    server.setBody("/file", std::string(originalSize, 'x'));
    Target t;
    t.port = server.port;
    t.state = rawRequest("POST", "/small", "127.0.0.1:" + std::to_string(server.port),
                         {"X-ZOVA-App: ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Content-Type: application/json"}, "{}");
    t.detail = rawRequest("POST", "/large", "127.0.0.1:" + std::to_string(server.port),
                          {"X-ZOVA-App: ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Content-Type: application/json"}, kDetailInput);
    t.original = rawRequest("POST", "/file", "127.0.0.1:" + std::to_string(server.port),
                            {"X-ZOVA-App: ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Content-Type: application/json"}, kDetailInput);
    return t;
  }();
  return target;
}

// --- Measuring ----------------------------------------------------------------

// One benchmark's figures, from its longest run: every request's time and
// the requests per second of all its connections together.
struct Figures {
  std::vector<double> millis;
  double rate = 0;
};
std::mutex figuresMu;
std::map<std::string, std::map<benchmark::IterationCount, Figures>> figures;

void measure(benchmark::State& state, const std::string& name, const Target& target,
             std::string Target::*request) {
  RawConnection c(target.port);
  std::vector<double> millis;
  auto start = Clock::now();
  for (auto _ : state) {
    auto sent = Clock::now();
    auto answer = c.send(target.*request) ? c.readAnswer(std::chrono::seconds(30)) : std::nullopt;
    if (!answer || answer->status != 200) {
      state.SkipWithError("no answer");
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    // A server may end a kept-alive connection after an answer, as a
    // browser expects; the next request goes on a new one.
    if (answer->header("Connection") == "close") c = RawConnection(target.port);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(state.iterations());
  std::lock_guard lock(figuresMu);
  Figures& f = figures[name + (state.threads() > 1 ? "/4" : "/1")][state.max_iterations];
  f.millis.insert(f.millis.end(), millis.begin(), millis.end());
  if (seconds > 0) f.rate += static_cast<double>(millis.size()) / seconds;
}

void BM_State(benchmark::State& state, bool ours) {
  measure(state, ours ? "state/program" : "state/trivial", ours ? program() : trivial(), &Target::state);
}
void BM_Detail(benchmark::State& state, bool ours) {
  measure(state, ours ? "detail/program" : "detail/trivial", ours ? program() : trivial(), &Target::detail);
}
void BM_Original(benchmark::State& state, bool ours) {
  measure(state, ours ? "original/program" : "original/trivial", ours ? program() : trivial(), &Target::original);
}

// The figures of the longest run of `name`.
const Figures* figuresOf(const std::string& name) {
  auto it = figures.find(name);
  return it == figures.end() || it->second.empty() ? nullptr : &it->second.rbegin()->second;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
  return v[v.size() / 2];
}

void printSummary() {
  std::printf("\n%-26s %14s %14s %14s %14s %10s\n", "requests", "ours req/s", "trivial req/s", "ours median ms",
              "trivial ms", "rate ratio");
  double worstStateMedian = 0, worstRateShare = 1e9, worstDocumentMedian = 0;
  for (const char* what : {"state", "detail", "original"}) {
    for (const char* conns : {"/1", "/4"}) {
      const Figures* ours = figuresOf(std::string(what) + "/program" + conns);
      const Figures* ref = figuresOf(std::string(what) + "/trivial" + conns);
      if (!ours || !ref) continue;
      double m = median(ours->millis), mr = median(ref->millis);
      double share = ref->rate > 0 ? ours->rate / ref->rate : 0;
      std::printf("%-26s %14.0f %14.0f %14.3f %14.3f %10.3f\n",
                  (std::string(what) + (conns[1] == '1' ? ", 1 connection" : ", 4 connections")).c_str(), ours->rate,
                  ref->rate, m, mr, share);
      if (std::string(what) == "state") {
        worstStateMedian = std::max(worstStateMedian, m);
        worstRateShare = std::min(worstRateShare, share);
      } else {
        worstDocumentMedian = std::max(worstDocumentMedian, m);
      }
    }
  }
  if (detailSize > 0) {
    std::printf("detail: an original of %zu bytes, answered with %zu bytes of JSON\n", originalSize, detailSize);
  }
  if (worstDocumentMedian > 0) {
    std::printf("goal: detail and original of the 29 KB document at most 3 ms: %s (worst median %.3f ms)\n",
                worstDocumentMedian <= 3.0 ? "met" : "NOT met", worstDocumentMedian);
  }
  if (worstRateShare > 1e8) return;  // state was not measured
  std::printf("goal: state median under 1 ms: %s (worst %.3f ms)\n", worstStateMedian < 1.0 ? "met" : "NOT met",
              worstStateMedian);
  std::printf("goal: at least a quarter of the trivial server's state rate: %s (worst %.3f)\n",
              worstRateShare >= 0.25 ? "met" : "NOT met", worstRateShare);
}

}  // namespace

int main(int argc, char** argv) {
  for (bool ours : {true, false}) {
    const char* who = ours ? "program" : "trivial";
    benchmark::RegisterBenchmark((std::string("State/") + who).c_str(), BM_State, ours)
        ->Threads(1)
        ->Threads(4)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Detail/") + who).c_str(), BM_Detail, ours)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Original/") + who).c_str(), BM_Original, ours)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
