/*
 * Implements the result readers that are not templates. A null value leaves the target unchanged.
 * A value of the wrong JSON type fails with a message that names both the type found and the type
 * wanted. A value that fits is moved into the target.
 */
#include "remote/result_target.h"

namespace zova::remote {
namespace {

const char* typeName(json::Type t) {
  switch (t) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "bool";
    case json::Type::Number: return "number";
    case json::Type::String: return "string";
    case json::Type::Array: return "array";
    case json::Type::Object: return "object";
  }
  // Reached only when the Type value is none of the listed enumerators.
  return "value";
}

std::unexpected<Error> misfit(const json::Value& v, const char* target) {
  return fail(std::string("json: cannot read ") + typeName(v.type()) + " into the result of type " + target);
}

}  // namespace

Status readResult(const json::Value& v, bool& out) { return json::readBool(v, out, "the result"); }

Status readResult(json::Value&& v, json::Value& out) {
  if (v.isNull()) return {};
  if (!v.isObject()) return misfit(v, "object");
  out = std::move(v);
  return {};
}

Status readResult(json::Value&& v, std::vector<json::Value>& out) {
  if (v.isNull()) return {};
  if (!v.isArray()) return misfit(v, "list of objects");
  // Every element is checked before anything is moved, so a mixed list leaves out unchanged. Null
  // elements pass the check.
  for (const auto& item : v.items())
    if (!item.isNull() && !item.isObject()) return misfit(item, "object (list element)");
  out = std::move(v.items());
  return {};
}

}  // namespace zova::remote
