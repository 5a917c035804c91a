/*
 * Builds the server client and layers its calls on one another. request runs one HTTP exchange
 * through the Transport and turns the status into an error. rpc encodes params into an envelope,
 * posts it with request and decodes the envelope's result into the caller's target. call builds
 * the model-method params and path and hands them to rpc.
 */
#include "remote/remote.h"

#include "core/version.h"
#include "remote/envelope.h"
#include "remote/transport.h"

namespace zova::remote {
namespace {

// The host of an origin such as "https://host:port", without port or the
// brackets of an IPv6 address.
std::string originHost(std::string_view origin) {
  if (auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  origin = origin.substr(0, origin.find('/'));
  if (origin.starts_with('[')) return std::string(origin.substr(1, origin.find(']') - 1));
  return std::string(origin.substr(0, origin.find(':')));
}

// Overwrites text that held a secret before its memory is released.
void wipe(std::string& s) {
  // The writes go through a volatile pointer so that they are not dropped as dead stores before
  // the string is freed.
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
}

}  // namespace

RemoteOptions defaultRemoteOptions() {
  RemoteOptions options;
  options.CAFile = buildCAFile();
  return options;
}

// host_ is computed from origin_, not from the moved-from parameter. This works only because
// origin_ is declared before host_.
Remote::Remote(std::string origin, RemoteOptions options)
    : origin_(std::move(origin)), host_(originHost(origin_)), transport_(std::make_unique<Transport>(options)) {}

Remote::~Remote() = default;

std::shared_ptr<Remote> newRemote(std::string origin) { return newRemote(std::move(origin), defaultRemoteOptions()); }

std::shared_ptr<Remote> newRemote(std::string origin, RemoteOptions options) {
  return std::make_shared<Remote>(std::move(origin), std::move(options));
}

Result<Answer> Remote::request(std::stop_token token, std::string_view method, std::string_view path,
                               std::optional<std::string_view> body, std::size_t bodyLimit) {
  Exchange ex{method, origin_ + std::string(path), body, bodyLimit};
  auto response = transport_->send(std::move(token), ex);
  if (!response) return fail(response.error());
  long status = response->status;
  if (status == 200) return std::move(response->answer);
  // The transport does not follow redirects, so any 3xx arrives here and is treated like a 401.
  if (status == 401 || (status >= 300 && status <= 399)) return fail(errSessionExpired);
  if (status == 429) return fail(errRateLimited);
  return fail(httpStatusError(status));
}

Status Remote::rpc(std::stop_token token, std::string_view path, const json::Value& params, ResultTarget target) {
  std::string body = encodeEnvelope(params);
  auto answer = request(std::move(token), "POST", path, body, kEnvelopeLimit);
  // The body is wiped whether the request succeeded or failed, and before any early return.
  wipe(body);  // it may carry a password
  if (!answer) return fail(answer.error());
  // A body that broke off is not decoded, because it may be cut short.
  if (answer->ReadError) return fail(std::string(kInvalidAnswer));
  auto envelope = decodeEnvelope(answer->Body);
  if (!envelope) return fail(envelope.error());
  if (envelope->Failure) return fail(failureError(*envelope->Failure));
  if (!envelope->Result) return fail("json: the answer has no result");
  return target.read(std::move(*envelope->Result));
}

Status Remote::call(std::stop_token token, std::string_view model, std::string_view method, json::Value kwargs,
                    json::Value args, ResultTarget target) {
  json::Value params = json::Value::object({
      {"args", std::move(args)},
      {"kwargs", std::move(kwargs)},
      {"method", json::Value::string(std::string(method))},
      {"model", json::Value::string(std::string(model))},
  });
  std::string path = "/web/dataset/call_kw/" + std::string(model) + "/" + std::string(method);
  return rpc(std::move(token), path, params, target);
}

}  // namespace zova::remote
