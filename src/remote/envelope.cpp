/*
 * Builds JSON-RPC request bodies and reads answer bodies. decodeEnvelope parses a body within a
 * memory limit scaled to its size, turns an "error" object into a structured failure and keeps
 * "result" as it is. failureError then turns such a failure into the client's error.
 */
#include "remote/envelope.h"

#include <algorithm>

#include "remote/errors.h"
#include "remote/record_reader.h"

namespace zova::remote {

std::string encodeEnvelope(const json::Value& params) {
  json::Value envelope = json::Value::object({
      {"id", json::Value::integer(1)},
      {"jsonrpc", json::Value::string("2.0")},
      {"method", json::Value::string("call")},
      {"params", params},
  });
  return json::write(envelope);
}

namespace {

// A member that must be text when present; null counts as empty.
bool readTextMember(const json::Value& obj, std::string_view name, std::string& out) {
  const json::Value* v = recordMember(obj, name);
  // An absent or null member leaves out unchanged and still succeeds.
  if (!v || v->isNull()) return true;
  if (v->type() != json::Type::String) return false;
  out = v->text();
  return true;
}

// A message or data member of the wrong type makes the whole answer invalid; missing members stay
// empty.
bool readFailure(const json::Value& error, RpcFailure& out) {
  if (!readTextMember(error, "message", out.Message)) return false;
  const json::Value* data = recordMember(error, "data");
  if (!data || data->isNull()) return true;
  if (!data->isObject()) return false;
  return readTextMember(*data, "name", out.DataName) && readTextMember(*data, "message", out.DataMessage);
}

}  // namespace

// Example: a 100 KiB body gets the 1 MiB floor, and a 1 MiB body gets 4 MiB.
std::size_t decodingLimit(std::size_t bodySize) { return std::max(kDecodingFloor, kDecodingFactor * bodySize); }

Result<Envelope> decodeEnvelope(std::string_view body) {
  auto invalid = [] { return fail(std::string(kInvalidAnswer)); };
  auto parsed = json::parse(body, decodingLimit(body.size()));
  if (!parsed || !parsed->isObject()) return invalid();
  Envelope env;
  // A null "error" counts as no failure.
  if (const json::Value* error = recordMember(*parsed, "error"); error && !error->isNull()) {
    if (!error->isObject()) return invalid();
    RpcFailure failure;
    if (!readFailure(*error, failure)) return invalid();
    env.Failure = std::move(failure);
  }
  // The result is moved out of the parsed tree, which is local. One envelope can hold both a
  // failure and a result.
  if (json::Value* result = recordMember(*parsed, "result")) env.Result = std::move(*result);
  return env;
}

Error failureError(const RpcFailure& failure) {
  constexpr std::string_view kExpired = "SessionExpiredException";
  // Only the end of the data name is compared, so any qualified name ending that way counts as an
  // expired session.
  if (failure.DataName.ends_with(kExpired)) return errSessionExpired;
  // The data message is preferred, and the top-level message is the fallback.
  return serverError(failure.DataMessage.empty() ? failure.Message : failure.DataMessage);
}

}  // namespace zova::remote
