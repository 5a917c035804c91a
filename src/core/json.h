// The program's JSON rules, over RapidJSON's reader.
//
// Reading: only the first JSON value of the input is read and anything after
// it is ignored; numbers keep their exact text as sent (never floating
// point); member lookup prefers an exact name, then an ASCII case-insensitive
// one.
// Writing: compact; inside strings <, >, &, U+2028 and U+2029 are escaped as
// \u003c, \u003e, \u0026, \u2028, \u2029, and invalid UTF-8 becomes U+FFFD.
// Generic objects are written with their keys in ascending byte order.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/text.h"

namespace zova::json {

// The rule for matching a member name, used by Value::find and the record
// readers: the first candidate named exactly `name`, else the first whose
// name matches it without regard to ASCII letter case; null when there is
// none. `nameOf` gives a candidate's name.
template <class Range, class NameOf>
auto findNamed(Range&& candidates, std::string_view name, NameOf nameOf) -> decltype(&*std::begin(candidates)) {
  for (auto& c : candidates)
    if (std::string_view(nameOf(c)) == name) return &c;
  for (auto& c : candidates)
    if (equalFoldASCII(nameOf(c), name)) return &c;
  return nullptr;
}

enum class Type { Null, Bool, Number, String, Array, Object };

// A generic JSON value. Numbers are held as their exact text.
class Value {
 public:
  using Member = std::pair<std::string, Value>;

  Value() = default;  // null
  static Value boolean(bool b);
  static Value number(std::string text);  // text must be a valid JSON number
  static Value integer(std::int64_t n);
  static Value string(std::string s);
  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isObject() const { return type_ == Type::Object; }
  bool isArray() const { return type_ == Type::Array; }

  bool asBool() const { return bool_; }
  // The text of a string, or the exact text of a number.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // The member named `name` by the rule of findNamed; null when there is none.
  const Value* find(std::string_view name) const;
  // Adds or replaces a member of an object.
  Value& set(std::string key, Value v);
  // Appends an element to an array.
  void push(Value v) { items_.push_back(std::move(v)); }

  bool operator==(const Value&) const = default;

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Reads the first JSON value of `text`; what follows it is ignored.
Result<Value> parse(std::string_view text);

// Writes `v` compactly; object keys in ascending byte order.
std::string write(const Value& v);

// Appends `s` as a JSON string literal with the program's escapes.
void appendString(std::string& out, std::string_view s);

// Streaming writer for records: fields come out in the order written.
class Writer {
 public:
  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& integer(std::int64_t n);
  Writer& boolean(bool b);
  Writer& null();
  Writer& value(const Value& v);
  // Already-encoded JSON, written as it is.
  Writer& raw(std::string_view json);

 private:
  void separate();
  std::string out_;
  // For each open container: whether the next item needs a comma.
  std::vector<bool> needComma_;
  bool afterKey_ = false;
};

// Typed reading from a parsed value, for record decoders.
// Each fails with a decoder error when the JSON type does not fit; null
// leaves the target as it is.
Status readInt(const Value& v, std::int64_t& out, std::string_view field);
Status readText(const Value& v, std::string& out, std::string_view field);
Status readBool(const Value& v, bool& out, std::string_view field);

}  // namespace zova::json
