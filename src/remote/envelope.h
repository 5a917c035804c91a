// The JSON-RPC envelopes: the request body the client sends and the answer
// it reads back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace zova::remote {

// The most of an answer's body that is read.
inline constexpr std::size_t kEnvelopeLimit = std::size_t{64} << 20;

// Decoding an answer builds a tree of at most this many times the body's
// size in memory (and at least the floor, for small answers); an answer
// that needs more is refused as invalid.
inline constexpr std::size_t kDecodingFactor = 4;
inline constexpr std::size_t kDecodingFloor = std::size_t{1} << 20;
std::size_t decodingLimit(std::size_t bodySize);

// {"id":1,"jsonrpc":"2.0","method":"call","params":…}: compact, every
// object's keys in ascending byte order.
std::string encodeEnvelope(const json::Value& params);

// A JSON-RPC failure: "error" → "message", "data" → "name", "message".
struct RpcFailure {
  std::string Message;
  std::string DataName;
  std::string DataMessage;
};

struct Envelope {
  std::optional<json::Value> Result;  // absent when the answer has no "result"
  std::optional<RpcFailure> Failure;  // present when "error" is an object
};

// Reads the answer; anything that is not an answer envelope, or that needs
// more memory than decodingLimit, fails with the invalid-answer message.
Result<Envelope> decodeEnvelope(std::string_view body);

// The error a JSON-RPC failure stands for: errSessionExpired when the data
// name ends with "SessionExpiredException", else "ZOVA: " and the message.
Error failureError(const RpcFailure& failure);

}  // namespace zova::remote
