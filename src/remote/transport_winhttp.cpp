// The HTTP client on WinHTTP, in asynchronous mode: each exchange's state
// lives on the heap, shared with WinHTTP's status callback until the request
// handle's closing notification, and the calling thread waits for each step,
// the stop token or the deadline. Cookies are kept in our own jar, since
// WinHTTP's cannot be given the cookie the program adds itself.
#include <windows.h>
// After windows.h:
#include <wincrypt.h>
#include <winhttp.h>

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <utility>

#include "remote/cookie_jar.h"
#include "remote/transport.h"

namespace zova::remote {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

Error unformed(std::string_view why) { return Error("remote: the request cannot be formed: " + std::string(why)); }

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The only certificate authorities trusted when the build names a CA file.
class Trust {
 public:
  static std::shared_ptr<const Trust> load(const std::string& pemFile);
  ~Trust() {
    if (store_) CertCloseStore(store_, 0);
  }
  Trust(const Trust&) = delete;
  Trust& operator=(const Trust&) = delete;

  // Whether the certificate chain the server showed on `request` is valid
  // and ends at one of our authorities.
  bool accepts(HINTERNET request) const;

 private:
  explicit Trust(HCERTSTORE store) : store_(store) {}
  bool endsHere(PCCERT_CHAIN_CONTEXT chain) const;
  HCERTSTORE store_ = nullptr;
};

std::shared_ptr<const Trust> Trust::load(const std::string& pemFile) {
  std::ifstream in(pemFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string pem = text.str();
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  std::shared_ptr<const Trust> trust(new Trust(store));
  int added = 0;
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    std::string block = pem.substr(at, end + kEnd.size() - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr))
      ++added;
  }
  return added > 0 ? trust : nullptr;
}

bool Trust::endsHere(PCCERT_CHAIN_CONTEXT chain) const {
  if (chain->cChain < 1 || chain->rgpChain[0]->cElement < 1) return false;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  PCCERT_CONTEXT ours = CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  if (!ours) return false;
  CertFreeCertificateContext(ours);
  // Our authority is not in the system's root store: that alone may be
  // reported; anything else (dates, usage, signatures) refuses.
  return (chain->TrustStatus.dwErrorStatus & ~DWORD{CERT_TRUST_IS_UNTRUSTED_ROOT}) == 0;
}

bool Trust::accepts(HINTERNET request) const {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof(server);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
  bool ok = false;
  HCERTSTORE both = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (both && CertAddStoreToCollection(both, store_, 0, 0) &&
      (!server->hCertStore || CertAddStoreToCollection(both, server->hCertStore, 0, 0))) {
    LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (CertGetCertificateChain(nullptr, server, nullptr, both, &para, 0, nullptr, &chain) && chain) {
      ok = endsHere(chain);
      CertFreeCertificateChain(chain);
    }
  }
  if (both) CertCloseStore(both, 0);
  CertFreeCertificateContext(server);
  return ok;
}

// One exchange's state, shared by the waiting thread and the callback.
struct Flight {
  std::mutex mu;
  std::condition_variable cv;
  HINTERNET request = nullptr;
  DWORD_PTR context = 0;               // what the callback receives: a holder of this state
  bool closed = false;                 // the request handle has been closed
  bool stepDone = false;               // the step in progress has completed
  bool failed = false;                 // WinHTTP reported an error, or the server was refused
  bool verified = false;               // the server's certificate passed our check (or none was needed)
  DWORD error = 0;                     // WinHTTP's error code
  DWORD bytesRead = 0;                 // of the last completed read or write
  std::shared_ptr<const Trust> trust;  // null: WinHTTP's own checks suffice
  std::string body;                    // the request body, wiped when the state goes
  std::vector<char> buffer = std::vector<char>(std::size_t{64} << 10);

  ~Flight() {
    volatile char* p = body.data();
    for (std::size_t i = 0; i < body.size(); ++i) p[i] = 0;
  }

  void complete(DWORD bytes) {
    std::lock_guard lock(mu);
    stepDone = true;
    bytesRead = bytes;
    cv.notify_all();
  }
  void verify() {
    std::lock_guard lock(mu);
    verified = true;
  }
  bool isVerified() {
    std::lock_guard lock(mu);
    return verified;
  }
  void fail(DWORD code) {
    std::lock_guard lock(mu);
    failed = true;
    error = code;
    cv.notify_all();
  }
  // Closes the request handle once, whoever comes first.
  void close() {
    HINTERNET h = nullptr;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      h = request;
    }
    if (h) WinHttpCloseHandle(h);
  }
  void beginStep() {
    std::lock_guard lock(mu);
    stepDone = false;
  }

  enum class Outcome { done, failed, cancelled, timedOut };
  Outcome await(const std::stop_token& token, Deadline deadline) {
    std::stop_callback wake(token, [this] {
      std::lock_guard lock(mu);
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    bool woken = cv.wait_until(lock, deadline, [&] { return stepDone || failed || token.stop_requested(); });
    if (failed) return Outcome::failed;
    if (token.stop_requested()) return Outcome::cancelled;
    if (!woken) return Outcome::timedOut;
    return Outcome::done;
  }
};

void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (!context) return;  // the session and connection handles carry none
  auto* holder = reinterpret_cast<std::shared_ptr<Flight>*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete holder;  // the last notification of the request handle
    return;
  }
  std::shared_ptr<Flight> flight = *holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      // The TLS handshake is done and nothing has been sent yet.
      if (!flight->trust || flight->trust->accepts(handle)) {
        flight->verify();
      } else {
        flight->fail(ERROR_WINHTTP_SECURE_INVALID_CA);
        flight->close();
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: flight->complete(0); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      flight->complete(length);  // the bytes read
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      flight->complete(*static_cast<DWORD*>(info));  // the bytes written
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: flight->fail(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError); break;
    default: break;
  }
}

// The parts of a URL an exchange needs.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
  std::string hostUtf8;
  std::string pathUtf8;  // without the query, for the cookie jar
};

Result<Target> crack(const std::string& url) {
  std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return fail(unformed("bad URL"));
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail(unformed("only HTTPS is allowed"));
  if (parts.dwHostNameLength == 0) return fail(unformed("no host"));
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (path.empty()) path = L"/";
  t.pathAndQuery = path + std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  t.hostUtf8 = narrow(t.host);
  if (t.hostUtf8.starts_with('[')) t.hostUtf8 = t.hostUtf8.substr(1, t.hostUtf8.size() - 2);
  t.pathUtf8 = narrow(path);
  return t;
}

bool setOption(HINTERNET h, DWORD option, DWORD value) { return WinHttpSetOption(h, option, &value, sizeof(value)); }

}  // namespace

struct Transport::Session {
  HINTERNET handle = nullptr;
  std::shared_ptr<const Trust> trust;  // null: the system's store alone
  bool trustMissing = false;           // a CA file was named but holds no certificate
  CookieJar jar;

  ~Session() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

Transport::Transport(const RemoteOptions& options) : session_(std::make_unique<Session>()), timeout_(options.Timeout) {
  Session& s = *session_;
  if (!options.CAFile.empty()) {
    s.trust = Trust::load(options.CAFile);
    s.trustMissing = !s.trust;
  }
  // The user's proxy settings, found automatically where Windows can.
  s.handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                         WINHTTP_FLAG_ASYNC);
  if (!s.handle)
    s.handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                           WINHTTP_FLAG_ASYNC);
  if (!s.handle) return;
  int ms = static_cast<int>(options.Timeout.count());
  bool ok = WinHttpSetTimeouts(s.handle, ms, ms, ms, ms) &&
            WinHttpSetStatusCallback(s.handle, &onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                         WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                     0) != WINHTTP_INVALID_STATUS_CALLBACK;
  if (!ok) {
    WinHttpCloseHandle(s.handle);
    s.handle = nullptr;
  }
}

Transport::~Transport() = default;

namespace {

// Opens the request handle and hands the state to it; the handle's closing
// notification releases it.
bool openRequest(HINTERNET connection, const Exchange& ex, const Target& target, bool ignoreUnknownCA,
                 const std::shared_ptr<Flight>& flight) {
  std::wstring verb = widen(ex.method);
  HINTERNET request = WinHttpOpenRequest(connection, verb.c_str(), target.pathAndQuery.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!request) return false;
  auto* holder = new std::shared_ptr<Flight>(flight);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    delete holder;
    WinHttpCloseHandle(request);
    return false;
  }
  flight->request = request;
  flight->context = context;
  DWORD security = ignoreUnknownCA ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
  return setOption(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
         setOption(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES) &&
         (security == 0 || setOption(request, WINHTTP_OPTION_SECURITY_FLAGS, security));
}

DWORD statusOf(HINTERNET request) {
  DWORD status = 0, size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

// The answer's Content-Length, when it has one.
std::optional<std::uint64_t> contentLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  std::string digits = narrow(std::wstring_view(text, size / sizeof(wchar_t)));
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Every Set-Cookie header of the answer.
std::vector<std::string> setCookies(HINTERNET request) {
  std::vector<std::string> out;
  for (DWORD index = 0;;) {
    DWORD before = index, size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    index = before;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             &index))
      break;
    value.resize(size / sizeof(wchar_t));
    out.push_back(narrow(value));
  }
  return out;
}

}  // namespace

Result<Response> Transport::send(std::stop_token token, const Exchange& ex) {
  if (token.stop_requested()) return fail(errNoConnection);
  Session& s = *session_;
  if (!s.handle) return fail(unformed("the HTTP client could not be started"));
  if (ex.method != "GET" && ex.method != "POST") return fail(unformed("unsupported method or option"));
  auto target = crack(ex.url);
  if (!target) return fail(target.error());
  if (s.trustMissing) return fail(errNoConnection);  // nothing could verify the server
  Deadline deadline = std::chrono::steady_clock::now() + timeout_;

  auto flight = std::make_shared<Flight>();
  flight->trust = s.trust;
  if (ex.body) flight->body.assign(*ex.body);
  HINTERNET connection = WinHttpConnect(s.handle, target->host.c_str(), target->port, 0);
  if (!connection) return fail(unformed("the HTTP client could not be started"));
  struct Cleanup {
    Flight& f;
    HINTERNET connection;
    ~Cleanup() {
      f.close();
      WinHttpCloseHandle(connection);
    }
  } cleanup{*flight, connection};
  if (!openRequest(connection, ex, *target, s.trust != nullptr, flight))
    return fail(unformed("the HTTP client could not be started"));

  std::wstring headers;
  if (ex.body) headers += L"Content-Type: application/json\r\n";
  std::string cookies = s.jar.header(target->hostUtf8, target->pathUtf8, CookieJar::Clock::now());
  if (!cookies.empty()) headers += L"Cookie: " + widen(cookies) + L"\r\n";

  // Runs one asynchronous step and waits for it.
  auto step = [&](auto start) {
    flight->beginStep();
    if (!start()) return Flight::Outcome::failed;
    return flight->await(token, deadline);
  };
  HINTERNET request = flight->request;
  DWORD bodySize = static_cast<DWORD>(flight->body.size());
  auto sent = step([&] {
    return WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, bodySize, flight->context);
  });
  if (sent != Flight::Outcome::done) return fail(errNoConnection);
  // The body (it may hold a password) goes only to a server that passed the
  // check, even where WinHTTP sends the headers before it can be refused.
  if (!flight->isVerified()) return fail(errNoConnection);
  for (DWORD written = 0; written < bodySize;) {
    if (step([&] { return WinHttpWriteData(request, flight->body.data() + written, bodySize - written, nullptr); }) !=
            Flight::Outcome::done ||
        flight->bytesRead == 0)
      return fail(errNoConnection);
    written += flight->bytesRead;
  }
  if (step([&] { return WinHttpReceiveResponse(request, nullptr); }) != Flight::Outcome::done)
    return fail(errNoConnection);

  long status = static_cast<long>(statusOf(request));
  if (status == 0) return fail(errNoConnection);
  for (const std::string& line : setCookies(request))
    s.jar.store(target->hostUtf8, target->pathUtf8, line, CookieJar::Clock::now());
  if (status != 200) return Response{status, {}};  // abandoned after its headers

  Response r{200, {}};
  std::string& body = r.answer.Body;
  std::optional<std::uint64_t> announced = contentLength(request);
  while (ex.bodyLimit > 0) {
    // One byte past the limit tells a longer answer from one that ends there.
    DWORD want = static_cast<DWORD>(std::min(flight->buffer.size(), ex.bodyLimit - body.size() + 1));
    auto read = step([&] { return WinHttpReadData(request, flight->buffer.data(), want, nullptr); });
    if (read == Flight::Outcome::cancelled) {
      r.answer.ReadError = Error("remote: cancelled while the answer was read");
    } else if (read == Flight::Outcome::timedOut) {
      r.answer.ReadError = Error("remote: reading the answer: the time-out ran out");
    } else if (read == Flight::Outcome::failed) {
      r.answer.ReadError = Error("remote: reading the answer: WinHTTP error " + std::to_string(flight->error));
    }
    if (read != Flight::Outcome::done) break;
    if (flight->bytesRead == 0) {
      // WinHTTP may end an answer whose connection closed early as if it
      // were complete; its announced length tells.
      if (announced && body.size() < *announced)
        r.answer.ReadError = Error("remote: reading the answer: the connection closed before its end");
      break;
    }
    body.append(flight->buffer.data(), flight->bytesRead);
    if (body.size() > ex.bodyLimit) {
      body.resize(ex.bodyLimit);  // enough has been read
      break;
    }
  }
  return r;
}

Status Transport::addCookie(const std::string& netscapeLine) {
  return session_->jar.addLine(netscapeLine, CookieJar::Clock::now());
}

}  // namespace zova::remote
