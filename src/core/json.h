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

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

  Type type() const { return static_cast<Type>(data_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isObject() const { return type() == Type::Object; }
  bool isArray() const { return type() == Type::Array; }

  bool asBool() const;
  // The text of a string, or the exact text of a number; empty for others.
  const std::string& text() const;
  // An array's elements, an object's members; empty for other values. The
  // changeable forms give a value of another type that storage, empty.
  const std::vector<Value>& items() const;
  std::vector<Value>& items();
  const std::vector<Member>& members() const;
  std::vector<Member>& members();

  // The member named `name` by the rule of findNamed; null when there is none.
  const Value* find(std::string_view name) const;
  // Adds or replaces a member of an object.
  Value& set(std::string key, Value v);
  // Appends an element to an array.
  void push(Value v) { items().push_back(std::move(v)); }

  bool operator==(const Value&) const = default;

 private:
  struct NumberText {
    std::string text;
    bool operator==(const NumberText&) const = default;
  };
  // One storage for every kind of content keeps a value small (40 bytes): a
  // server answer may hold millions of them. The alternatives are in the
  // order of Type.
  std::variant<std::monostate, bool, NumberText, std::string, std::vector<Value>, std::vector<Member>> data_;
};

// Reads the first JSON value of `text` while the tree it builds stays within
// `memoryLimit` bytes (its values, their heap texts and the reader's scratch
// lists, counted as they grow); a larger tree fails as soon as it passes the
// limit.
Result<Value> parse(std::string_view text, std::size_t memoryLimit);

// Reads the first JSON value of `text`; what follows it is ignored.
Result<Value> parse(std::string_view text);

// Writes `v` compactly; object keys in ascending byte order.
std::string write(const Value& v);

// Appends `s` as a JSON string literal with the program's escapes.
void appendString(std::string& out, std::string_view s);

// How many bytes at the front of `s` appendString writes unchanged: all of
// them, or up to the first that takes an escape or a replacement (quote,
// backslash, control characters, `<`, `>`, `&`, U+2028, U+2029, a byte of
// invalid UTF-8).
std::size_t asIsLength(std::string_view s);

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
