// The HTTP exchange and the JSON-RPC layer over real HTTPS against the fake
// server: error classes, answer decoding, request bytes, time-out,
// cancellation and certificate checks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/version.h"
#include "remote_test_support.h"

namespace zova::testing {
namespace {

using remote::defaultRemoteOptions;
using remote::errNoConnection;
using remote::errorIs;
using remote::errRateLimited;
using remote::errSessionExpired;
using remote::newRemote;
using remote::RemoteOptions;
using namespace std::chrono_literals;

// The exact text the client gives for an HTTP 500 answer, equal to httpMessage(500); the tables
// compare it literally, so any change to the client's wording must be made here as well.
const std::string kHttp500 = "ZOVA trả về HTTP 500. Kiểm tra phiên đăng nhập hoặc thử lại sau.";
// The one fixed text for an answer that cannot be read as a JSON-RPC envelope; HTML pages, empty
// or cut-off bodies, non-object top levels, malformed error members and the over-size envelope all
// expect exactly this.
const std::string kInvalid = "Phản hồi ZOVA chưa hợp lệ. Vui lòng đăng nhập lại.";

// Message for a status that has no error class of its own: httpMessage(404) puts "404" between the
// fixed halves. Because 201 and 204 use it too, a 2xx status other than 200 fails even with a good
// body.
std::string httpMessage(int status) {
  return "ZOVA trả về HTTP " + std::to_string(status) + ". Kiểm tra phiên đăng nhập hoặc thử lại sau.";
}

// The outcome a case expects: one of the fixed error values, or a text
// without an error class ("json:" stands for any decoder error).
struct Expected {
  // Implicit so a table entry can name errSessionExpired directly. Only the address is kept, so
  // the referenced Error must outlive this Expected.
  Expected(const Error& fixedValue) : fixed(&fixedValue) {}    // NOLINT: implicit for tables
  // Implicit text form, for messages built at run time such as httpMessage(204).
  Expected(std::string message) : text(std::move(message)) {}  // NOLINT
  // Lets a bare literal such as "json:" or kInvalid's neighbours pick the text form directly
  // instead of going through a std::string conversion.
  Expected(const char* message) : text(message) {}             // NOLINT
  // Non-null selects the error-class check; when null, text holds the wanted message.
  const Error* fixed = nullptr;
  std::string text;
};

// Three checks: a named error must match both by class (errorIs) and by exact text; "json:" checks
// only the prefix, since decoder wording varies; any other text must match exactly. Both text
// forms also require that the error carries no class, so a plain message cannot be mistaken for a
// session or connection error.
void expectError(const Error& err, const Expected& want, const std::string& name) {
  if (want.fixed) {
    EXPECT_TRUE(errorIs(err, *want.fixed)) << name << ": " << err.text();
    EXPECT_EQ(err.text(), want.fixed->text()) << name;
  } else if (want.text == "json:") {
    EXPECT_TRUE(err.text().starts_with("json:")) << name << ": " << err.text();
    EXPECT_EQ(err.errorClass(), nullptr) << name;
  } else {
    EXPECT_EQ(err.text(), want.text) << name;
    EXPECT_EQ(err.errorClass(), nullptr) << name;
  }
}

// Each helper call queues one fault and then makes a single RPC through a fresh Remote. The fresh
// Remote starts with an empty cookie jar, so no cookie carries over between table cases.
class Transport : public RemoteTest {
 protected:
  // One JSON-RPC call that the queued fault answers.
  Status callWithFault(std::string_view fault, json::Value& target) {
    // Queued before the call so that the very next exchange the fake server answers is the faulty
    // one.
    queue(fault);
    return testRemote()->rpc({}, "/web/session/get_session_info", json::Value::object(), target);
  }
};

// Each fault is the JSON the fake server reads to shape one answer: status, headers, body, a
// dropped connection, or a body cut after some bytes. Every status from 300 to 399 means an
// expired session whether or not a Location header is present; 401 means the same. 429 is rate
// limiting. A 500 fails even when its body is a valid result.
TEST_F(Transport, StatusAndAnswerFailuresMapToTheirErrors) {
  struct Case {
    const char* name;
    std::string fault;
    Expected want;
  };
  const Case cases[] = {
      {"302 to the sign-in page", R"({"status":302,"headers":{"Location":"/web/login"}})", errSessionExpired},
      {"300", R"({"status":300})", errSessionExpired},
      {"399", R"({"status":399})", errSessionExpired},
      {"401", R"({"status":401})", errSessionExpired},
      {"429", R"({"status":429})", errRateLimited},
      {"500", R"({"status":500,"body":"{\"result\":true}"})", kHttp500},
      {"204", R"({"status":204})", httpMessage(204)},
      {"201 with a good body", R"({"status":201,"body":"{\"result\":{}}"})", httpMessage(201)},
      {"404", R"({"status":404})", httpMessage(404)},
      {"HTML page with 200", R"({"status":200,"body":"<!DOCTYPE html><html><body>Đăng nhập</body></html>"})", kInvalid},
      {"empty body", R"({"status":200,"body":""})", kInvalid},
      {"cut-off JSON", R"({"status":200,"body":"{\"result\":{\"uid\":"})", kInvalid},
      {"top-level list", R"({"status":200,"body":"[{\"result\":{}}]"})", kInvalid},
      {"top-level text", R"({"status":200,"body":"\"result\""})", kInvalid},
      {"top-level number", R"({"status":200,"body":"1"})", kInvalid},
      {"top-level boolean", R"({"status":200,"body":"true"})", kInvalid},
      {"error is text", R"({"status":200,"body":"{\"error\":\"lỗi\"}"})", kInvalid},
      {"error message is a number", R"({"status":200,"body":"{\"error\":{\"message\":5}}"})", kInvalid},
      {"error data is text", R"({"status":200,"body":"{\"error\":{\"data\":\"x\"}}"})", kInvalid},
      {"error data name is a list", R"({"status":200,"body":"{\"error\":{\"data\":{\"name\":[]}}}"})", kInvalid},
      {"connection dropped", R"({"drop":true})", errNoConnection},
      {"connection cut inside the body", R"({"status":200,"body":"{\"result\":{\"uid\":7}}","cut_after":5})", kInvalid},
      {"no result member", R"({"status":200,"body":"{\"jsonrpc\":\"2.0\",\"id\":1}"})", "json:"},
      {"result of the wrong type", R"({"result":[1,2]})", "json:"},
  };
  for (const auto& c : cases) {
    // Cleared for every case so that the size check below counts only this case's requests; this
    // is how a followed redirect or a retry would show up.
    ASSERT_TRUE(server().clearRequests());
    json::Value target;
    auto st = callWithFault(c.fault, target);
    ASSERT_FALSE(st) << c.name;
    expectError(st.error(), c.want, c.name);
    // Never followed, never repeated.
    EXPECT_EQ(log().size(), 1u) << c.name;
  }
}

// Faults are wrapped as {"rpc_error": ...}. Session expiry is recognised only when data.name is
// exactly SessionExpiredException or ends in ".SessionExpiredException". A trailing "X" or a
// different letter case falls through to the message. Member names themselves match in any case.
// The message is data.message when it is non-empty, otherwise the top-level message, after "ZOVA:
// ".
TEST_F(Transport, JsonRpcErrorsMapToSessionExpiredOrTheServerMessage) {
  struct Case {
    const char* name;
    std::string error;
    Expected want;
  };
  const Case cases[] = {
      {"bare exception name", R"({"message":"m","data":{"name":"SessionExpiredException","message":"d"}})",
       errSessionExpired},
      {"dotted path ending in it",
       R"({"message":"m","data":{"name":"odoo.http.SessionExpiredException","message":"d"}})", errSessionExpired},
      {"followed by more characters",
       R"({"message":"m","data":{"name":"odoo.http.SessionExpiredExceptionX","message":"chi tiết"}})",
       "ZOVA: chi tiết"},
      {"other letter case", R"({"message":"m","data":{"name":"odoo.http.sessionexpiredexception","message":"d"}})",
       "ZOVA: d"},
      {"data message preferred", R"({"message":"Odoo Server Error","data":{"name":"x","message":"Sai mật khẩu."}})",
       "ZOVA: Sai mật khẩu."},
      {"empty data message", R"({"message":"Lỗi chung","data":{"name":"x","message":""}})", "ZOVA: Lỗi chung"},
      {"no data", R"({"message":"Lỗi chung"})", "ZOVA: Lỗi chung"},
      {"both messages empty", R"({"message":"","data":{"name":"x","message":""}})", "ZOVA: "},
      {"member names in other case", R"({"MESSAGE":"m","Data":{"NAME":"a.SessionExpiredException"}})",
       errSessionExpired},
  };
  for (const auto& c : cases) {
    json::Value target;
    // Builds the fault text {"rpc_error":<case error>} by concatenation.
    auto st = callWithFault(R"({"rpc_error":)" + c.error + "}", target);
    ASSERT_FALSE(st) << c.name;
    expectError(st.error(), c.want, c.name);
  }
}

// Worked numbers: each pair is 2 code points in 5 bytes. The message is 400 pairs, which is 800
// code points or 2000 bytes; the expected prefix is 250 pairs, which is 500 code points or 1250
// bytes. A cut at byte 500 would split a character, so equality shows that the cut counts code
// points.
TEST_F(Transport, LongServerMessageIsCutAfterItsFiveHundredthCharacter) {
  std::string pair = "ơễ";  // two code points of two and three bytes
  std::string message, first500;
  for (int i = 0; i < 400; ++i) message += pair;
  for (int i = 0; i < 250; ++i) first500 += pair;
  json::Value fault =
      json::Value::object({{"rpc_error", json::Value::object({{"message", json::Value::string(message)}})}});
  json::Value target;
  auto st = callWithFault(json::write(fault), target);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "ZOVA: " + first500);
}

// Answers the decoder accepts: a null error member is ignored, bytes after the first JSON value
// are ignored, the result member name matches in any case, and unknown members are skipped.
TEST_F(Transport, AnswersThatDecode) {
  struct Case {
    const char* name;
    std::string fault;
  };
  const Case cases[] = {
      {"error null", R"({"status":200,"body":"{\"error\":null,\"result\":{\"a\":1}}"})"},
      {"junk after the value", R"({"status":200,"body":"{\"result\":{\"a\":1}} <html>"})"},
      {"member name in other case", R"({"status":200,"body":"{\"Result\":{\"a\":1}}"})"},
      {"error code and other members ignored", R"({"status":200,"body":"{\"id\":99,\"result\":{\"a\":1},\"x\":[]}"})"},
  };
  for (const auto& c : cases) {
    json::Value target;
    auto st = callWithFault(c.fault, target);
    ASSERT_TRUE(st) << c.name << ": " << st.error().text();
    ASSERT_NE(target.find("a"), nullptr) << c.name;
    // A number's text() is its literal source text, here "1".
    EXPECT_EQ(target.find("a")->text(), "1") << c.name;
  }
}

// Decoding into bool leaves false for a null result. The record check shows that numbers are kept
// as their source spelling: 1234.50 keeps its trailing zero, the 30-digit integer does not
// overflow, and 1E-7 keeps its capital exponent.
TEST_F(Transport, NullResultLeavesABooleanFalseAndNumbersStayExact) {
  bool flag = false;
  queue(R"({"result":null})");
  ASSERT_TRUE(testRemote()->rpc({}, "/web/session/get_session_info", json::Value::object(), flag));
  EXPECT_FALSE(flag);

  std::vector<json::Value> records;
  queue(R"({"result":[{"amount":1234.50,"big":123456789012345678901234567890,"e":1E-7}]})");
  ASSERT_TRUE(testRemote()->rpc({}, "/web/session/get_session_info", json::Value::object(), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].find("amount")->text(), "1234.50");
  EXPECT_EQ(records[0].find("big")->text(), "123456789012345678901234567890");
  EXPECT_EQ(records[0].find("e")->text(), "1E-7");
}

TEST_F(Transport, AnswerEnvelopeIsReadUpTo64MiB) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "parsing 2 x 64 MiB unoptimised takes too long; the normal build runs it";
#endif
  // 64 << 20 = 67,108,864 bytes.
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  const std::string value = R"({"result":true})";
  for (std::size_t extra : {0, 1}) {
    // The body {"result":true} is 15 bytes, so the padding plus the body totals exactly kLimit
    // when extra is 0 and one byte over when extra is 1. The first must decode; the second must be
    // refused as invalid.
    std::size_t pad = kLimit - value.size() + extra;
    bool flag = false;
    queue(R"({"status":200,"pad":)" + std::to_string(pad) + R"(,"body":"{\"result\":true}"})");
    auto st = testRemote()->rpc({}, "/web/session/get_session_info", json::Value::object(), flag);
    if (extra == 0) {
      ASSERT_TRUE(st) << st.error().text();
      EXPECT_TRUE(flag);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(), kInvalid);
    }
  }
}

TEST_F(Transport, CallSendsSortedCompactEscapedBody) {
  queue(R"({"result":true})");
  json::Value kwargs =
      json::parse(R"({"z":1,"a":"<b>&c \u2028\u2029 Việt","m":{"b":2,"a":[1,{"d":1,"c":-2}]}})").value();
  json::Value args = json::parse(R"(["x",[7]])").value();
  bool flag = false;
  ASSERT_TRUE(testRemote()->call({}, "res.users", "has_group", kwargs, args, flag));
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/web/dataset/call_kw/res.users/has_group");
  EXPECT_EQ(r.Body,
            R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"args":["x",[7]],)"
            R"("kwargs":{"a":"\u003cb\u003e\u0026c \u2028\u2029 Việt","m":{"a":[1,{"c":-2,"d":1}],"b":2},"z":1},)"
            R"("method":"has_group","model":"res.users"}})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Only what the HTTP client adds by itself, besides the content type.
  std::set<std::string> allowed = {"Host", "Accept", "Content-Type", "Content-Length", "Cookie", "Expect"};
#ifdef _WIN32
  allowed.insert("Connection");  // WinHTTP asks for keep-alive by itself
#endif
  // Any header outside the allowed set, such as a user agent or extra cache headers, fails here.
  for (const auto& [name, value] : r.Headers) EXPECT_TRUE(allowed.contains(name)) << name << ": " << value;
}

// A GET must send neither a Content-Type nor a body. The /quillmar/dang-nhap path is only used as
// a simple reachable page.
TEST_F(Transport, GetCarriesNoContentType) {
  auto answer = testRemote()->request({}, "GET", "/quillmar/dang-nhap");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(answer->Body.empty());  // closed unread
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "");
  EXPECT_EQ(requests[0].Body, "");
}

// The server holds its answer for 30 s. The loop polls the log for up to 200 × 20 ms = 4 s so that
// the stop is requested while the request is waiting, not before it is sent.
TEST_F(Transport, CancellingWhileWaitingAbortsPromptlyWithNoConnection) {
  queue(R"({"delay":30})");
  auto remote = testRemote();
  std::stop_source stop;
  auto pending = std::async(std::launch::async, [&] {
    json::Value target;
    return remote->rpc(stop.get_token(), "/web/session/get_session_info", json::Value::object(), target);
  });
  // Wait until the request has reached the server, then cancel.
  for (int i = 0; i < 200 && log().empty(); ++i) std::this_thread::sleep_for(20ms);
  auto cancelledAt = std::chrono::steady_clock::now();
  stop.request_stop();
  // A 5 s bound, far below the 30 s delay, proves that the exchange was aborted and did not simply
  // run to completion.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "the exchange was not aborted";
  auto st = pending.get();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 5s);
  ASSERT_FALSE(st);
  // Cancellation is reported as errNoConnection, the same class as a network failure.
  EXPECT_TRUE(errorIs(st.error(), errNoConnection)) << st.error().text();
}

// A token that is already stopped must fail before any bytes leave, so the server log stays empty.
TEST_F(Transport, CancelledTokenSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  json::Value target;
  auto st = testRemote()->rpc(stop.get_token(), "/web/session/get_session_info", json::Value::object(), target);
  ASSERT_FALSE(st);
  EXPECT_TRUE(errorIs(st.error(), errNoConnection));
  EXPECT_TRUE(log().empty());
}

// The Remote has a 1 s time-out. With no answer in 10 s the call fails as errNoConnection. When
// the body stalls after 4 bytes, the partial body cannot decode, so the call fails as kInvalid.
// The 8 s bound is below the 10 s stall, which shows the limit covers the whole exchange and not
// each read.
TEST_F(Transport, TimeOutCoversTheWholeExchange) {
  struct Case {
    const char* name;
    std::string fault;
    Expected want;
  };
  const Case cases[] = {
      {"no answer in time", R"({"delay":10})", errNoConnection},
      {"body stalls after the status", R"({"status":200,"body":"{\"result\":{\"a\":1}}","stall_after":4,"stall":10})",
       kInvalid},
  };
  for (const auto& c : cases) {
    queue(c.fault);
    json::Value target;
    auto started = std::chrono::steady_clock::now();
    auto st = testRemote(1s)->rpc({}, "/web/session/get_session_info", json::Value::object(), target);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << c.name;
    ASSERT_FALSE(st) << c.name;
    expectError(st.error(), c.want, c.name);
  }
}

TEST_F(Transport, ServerCertificateFromAnUntrustedAuthorityIsRefused) {
  // Proves the server is reachable with the trusted CA first, so the later failure can only come
  // from certificate checking.
  auto trusted = testRemote()->request({}, "GET", "/quillmar/dang-nhap");
  ASSERT_TRUE(trusted) << trusted.error().text();
  ASSERT_TRUE(server().clearRequests());

  // This Remote trusts a different CA file and must refuse the fake server's certificate.
  auto untrusting = newRemote(server().origin(), RemoteOptions{fake::untrustedCAFile(), 20s});
  auto answer = untrusting->request({}, "GET", "/quillmar/dang-nhap");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(errorIs(answer.error(), errNoConnection)) << answer.error().text();
  // Wine's WinHTTP writes a request's headers before its status callback
  // can refuse the server; Windows and libcurl send nothing.
  if (!runningUnderWine()) {
    EXPECT_TRUE(log().empty()) << "a request went through an unverified connection";
  }
}

// Both an untrusted CA file and a CA path that does not exist must refuse the server. The password
// text must never appear in any body the server logged, even where headers may leak under Wine.
TEST_F(Transport, UntrustedServerNeverReceivesARequestBody) {
  const std::string secret = "mật khẩu bí mật";
  for (const char* ca : {"untrusted", "missing"}) {
    std::string file = std::string(ca) == "untrusted" ? fake::untrustedCAFile() : fake::certsDir() + "/none.pem";
    auto untrusting = newRemote(server().origin(), RemoteOptions{file, 20s});
    json::Value target;
    auto st = untrusting->rpc({}, "/web/session/authenticate",
                              json::Value::object({{"password", json::Value::string(secret)}}), target);
    ASSERT_FALSE(st) << ca;
    EXPECT_TRUE(errorIs(st.error(), errNoConnection)) << ca << ": " << st.error().text();
    for (const auto& r : log()) EXPECT_EQ(r.Body.find("bí mật"), std::string::npos) << ca << ": " << r.Body;
  }
}

// The program's default options use a 240 s time-out and the build's CA file. The live request is
// made only when that file is the test CA.
TEST_F(Transport, ProgramRemoteUsesTheBuildCAAndTheFullTimeOut) {
  EXPECT_EQ(defaultRemoteOptions().Timeout, std::chrono::seconds(240));
  EXPECT_EQ(defaultRemoteOptions().CAFile, buildCAFile());
  if (buildCAFile() != fake::caFile()) GTEST_SKIP() << "this build does not trust the test CA";
  auto answer = newRemote(server().origin())->request({}, "GET", "/quillmar/dang-nhap");
  EXPECT_TRUE(answer) << answer.error().text();
}

TEST_F(Transport, PlainHttpOriginIsNotContacted) {
  auto remote = newRemote("http://127.0.0.1:" + std::to_string(server().port()), RemoteOptions{fake::caFile(), 20s});
  auto answer = remote->request({}, "GET", "/quillmar/dang-nhap");
  ASSERT_FALSE(answer);
  EXPECT_FALSE(errorIs(answer.error(), errNoConnection));
  EXPECT_TRUE(answer.error().text().starts_with("remote: the request cannot be formed")) << answer.error().text();
  EXPECT_TRUE(log().empty());
}

// Port 1 on loopback is expected to have no listener; the refused connection maps to
// errNoConnection.
TEST_F(Transport, NothingListeningGivesNoConnection) {
  auto remote = newRemote("https://127.0.0.1:1", RemoteOptions{fake::caFile(), 20s});
  auto answer = remote->request({}, "GET", "/quillmar/dang-nhap");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(errorIs(answer.error(), errNoConnection));
}

// The first request has no cookie. The server's session_id is then sent back by the same Remote on
// the second request. The third request, from a new Remote, carries none.
TEST_F(Transport, CookiesSetByTheServerAreSentBackButNotAcrossRemotes) {
  auto remote = testRemote();
  ASSERT_TRUE(remote->request({}, "GET", "/quillmar/dang-nhap"));
  ASSERT_TRUE(remote->request({}, "GET", "/quillmar/dang-nhap"));
  ASSERT_TRUE(testRemote()->request({}, "GET", "/quillmar/dang-nhap"));
  auto requests = log();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].Cookies.contains("session_id"));
  EXPECT_TRUE(requests[1].Cookies.contains("session_id"));
  EXPECT_FALSE(requests[2].Cookies.contains("session_id")) << "a new Remote starts with an empty jar";
}

}  // namespace
}  // namespace zova::testing
