// What the fake server helper does the same way on every system: file
// places, the request log and the control commands.
#include "fakeserver/fake_server.h"

#include "core/text.h"

namespace zova::fake {

// Gives tests file paths from build-time folders, reads the recorded requests, and sends control
// commands to the fake server. Each command posts to a path through control and keeps only success
// or the error. requests fetches the server's JSON log, and parseLog turns each log entry into a
// RecordedRequest in log order. data returns the server's state parsed as JSON.
std::string certsDir() { return ZOVA_TESTCERTS_DIR; }
std::string caFile() { return certsDir() + "/ca.pem"; }
std::string untrustedCAFile() { return certsDir() + "/untrusted-ca.pem"; }
std::string sampleFixture() { return std::string(ZOVA_FAKESERVER_DIR) + "/sample.json"; }

std::string RecordedRequest::header(std::string_view name) const {
  // A linear scan in the order received, where the first matching name wins. A header present with
  // an empty value reads the same as an absent one.
  for (const auto& [k, v] : Headers)
    if (equalFoldASCII(k, name)) return v;
  return {};
}

// A body that does not parse gives a null value instead of an error.
json::Value RecordedRequest::json() const { return json::parse(Body).value_or(json::Value()); }

namespace {

Result<std::vector<RecordedRequest>> parseLog(const std::string& text) {
  auto log = json::parse(text);
  if (!log || !log->isArray()) return fail("fake server: the request log is not a JSON list");
  std::vector<RecordedRequest> out;
  for (const auto& entry : log->items()) {
    RecordedRequest r;
    // A missing field reads as an empty string.
    auto textOf = [&](std::string_view name) {
      const json::Value* v = entry.find(name);
      return v ? v->text() : std::string();
    };
    r.Method = textOf("method");
    r.Path = textOf("path");
    r.Body = textOf("body");
    // Set only when the entry has the field; its text is parsed as seconds.
    if (entry.find("client_closed_after")) r.ClientClosedAfter = std::stod(textOf("client_closed_after"));
    if (const json::Value* headers = entry.find("headers"))
      for (const auto& pair : headers->items())
        if (pair.items().size() == 2) r.Headers.emplace_back(pair.items()[0].text(), pair.items()[1].text());
    if (const json::Value* cookies = entry.find("cookies"))
      for (const auto& [name, value] : cookies->members()) r.Cookies[name] = value.text();
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Status FakeServer::post(std::string_view path, std::string_view body) {
  // The control response body is dropped; only the error, if any, is passed on.
  if (auto r = control("POST", path, body); !r) return fail(r.error());
  return {};
}

Status FakeServer::loadFixture(std::string_view fixtureJSON) { return post("/fixture", fixtureJSON); }
// Written out as JSON text and posted in the same way as a fixture given as text.
Status FakeServer::loadFixture(const json::Value& fixture) { return loadFixture(json::write(fixture)); }
Status FakeServer::reset() { return post("/reset"); }
Status FakeServer::queueFault(std::string_view faultJSON) { return post("/faults", faultJSON); }
Status FakeServer::queueFault(const json::Value& fault) { return queueFault(json::write(fault)); }
Status FakeServer::clearFaults() { return post("/faults/clear"); }
Status FakeServer::clearRequests() { return post("/requests/clear"); }
Status FakeServer::expireSessions() { return post("/sessions/expire"); }

Result<std::vector<RecordedRequest>> FakeServer::requests() {
  auto r = control("GET", "/requests");
  if (!r) return fail(r.error());
  return parseLog(*r);
}

Result<json::Value> FakeServer::data() {
  auto r = control("GET", "/data");
  if (!r) return fail(r.error());
  return json::parse(*r);
}

}  // namespace zova::fake
