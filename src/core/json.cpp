#include "core/json.h"

#include <algorithm>
#include <charconv>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "core/json_numbers.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "core/unicode.h"

namespace zova::json {

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::Bool;
  v.bool_ = b;
  return v;
}
Value Value::number(std::string text) {
  Value v;
  v.type_ = Type::Number;
  v.text_ = std::move(text);
  return v;
}
Value Value::integer(std::int64_t n) { return number(std::to_string(n)); }
Value Value::string(std::string s) {
  Value v;
  v.type_ = Type::String;
  v.text_ = std::move(s);
  return v;
}
Value Value::array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::Array;
  v.items_ = std::move(items);
  return v;
}
Value Value::object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::Object;
  v.members_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view name) const {
  const Member* m = findNamed(members_, name, [](const Member& x) -> const std::string& { return x.first; });
  return m ? &m->second : nullptr;
}

Value& Value::set(std::string key, Value v) {
  for (auto& m : members_) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

namespace {

constexpr std::size_t kMaxDepth = 10000;

// Builds a Value tree from RapidJSON's SAX events without recursion.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  explicit TreeBuilder(const detail::ShieldedNumbers* shield = nullptr) : numbers_(shield) {}
  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value::boolean(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return add(Value::number(std::string(numbers_.next({s, n}))));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value::string(std::string(s, n))); }
  bool StartObject() { return open(Value::object()); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    keys_.emplace_back(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Value::array()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Value take() { return std::move(root_); }
  bool tooDeep() const { return tooDeep_; }

 private:
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(done));
  }
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.isObject()) {
      parent.members().emplace_back(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    } else {
      parent.items().push_back(std::move(v));
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  Value root_;
  bool tooDeep_ = false;
  detail::NumberTexts numbers_;
};

constexpr unsigned kParseFlags =
    rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

}  // namespace

namespace {

Result<Value> parseWith(std::string_view text, const detail::ShieldedNumbers* shield) {
  TreeBuilder builder(shield);
  detail::ViewStream stream(text);
  rapidjson::Reader reader;
  rapidjson::ParseResult ok = reader.Parse<kParseFlags>(stream, builder);
  if (ok) return builder.take();
  if (builder.tooDeep()) return fail("json: nesting too deep");
  if (ok.Code() == rapidjson::kParseErrorNumberTooBig && shield == nullptr) {
    auto shielded = detail::shieldNumbers(text);
    return parseWith(shielded.text, &shielded);
  }
  std::string msg = "json: ";
  msg += rapidjson::GetParseError_En(ok.Code());
  msg += " at offset " + std::to_string(ok.Offset());
  return fail(msg);
}

}  // namespace

Result<Value> parse(std::string_view text) { return parseWith(text, nullptr); }

namespace {

void appendEscapedRune(std::string& out, const char* hex4) {
  out += "\\u";
  out += hex4;
}

// True for bytes that are written as they are without a closer look.
constexpr bool plainByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && plainByte(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': appendEscapedRune(out, "003c"); break;
        case '>': appendEscapedRune(out, "003e"); break;
        case '&': appendEscapedRune(out, "0026"); break;
        default:
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
      }
      ++i;
      continue;
    }
    std::size_t n = decodeUTF8(s, i).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each invalid byte
      ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      appendEscapedRune(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "2028" : "2029");
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out.push_back('"');
}

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!needComma_.empty()) {
    if (needComma_.back()) out_.push_back(',');
    needComma_.back() = true;
  }
}

Writer& Writer::beginObject() {
  separate();
  out_.push_back('{');
  needComma_.push_back(false);
  return *this;
}
Writer& Writer::endObject() {
  out_.push_back('}');
  needComma_.pop_back();
  return *this;
}
Writer& Writer::beginArray() {
  separate();
  out_.push_back('[');
  needComma_.push_back(false);
  return *this;
}
Writer& Writer::endArray() {
  out_.push_back(']');
  needComma_.pop_back();
  return *this;
}
Writer& Writer::key(std::string_view k) {
  separate();
  appendString(out_, k);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}
Writer& Writer::string(std::string_view s) {
  separate();
  appendString(out_, s);
  return *this;
}
Writer& Writer::integer(std::int64_t n) {
  separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out_.append(buf, end);
  return *this;
}
Writer& Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}
Writer& Writer::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Type::Null: return null();
    case Type::Bool: return boolean(v.asBool());
    case Type::Number: return raw(v.text());
    case Type::String: return string(v.text());
    case Type::Array:
      beginArray();
      for (const auto& item : v.items()) value(item);
      return endArray();
    case Type::Object: {
      std::vector<const Value::Member*> sorted;
      sorted.reserve(v.members().size());
      for (const auto& m : v.members()) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Value::Member* a, const Value::Member* b) { return a->first < b->first; });
      beginObject();
      for (const auto* m : sorted) {
        key(m->first);
        value(m->second);
      }
      return endObject();
    }
  }
  return *this;
}

std::string write(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

namespace {
std::unexpected<Error> typeError(std::string_view field, const char* want, const Value& v) {
  static const char* names[] = {"null", "bool", "number", "string", "array", "object"};
  std::string msg = "json: cannot read ";
  msg += names[static_cast<int>(v.type())];
  msg += " into ";
  msg += field;
  msg += " of type ";
  msg += want;
  return fail(msg);
}
}  // namespace

Status readInt(const Value& v, std::int64_t& out, std::string_view field) {
  if (v.isNull()) return {};
  if (v.type() != Type::Number) return typeError(field, "integer", v);
  auto n = parseInt64(v.text());
  if (!n) return fail("json: cannot read number " + v.text() + " into " + std::string(field) + " of type integer");
  out = *n;
  return {};
}

Status readText(const Value& v, std::string& out, std::string_view field) {
  if (v.isNull()) return {};
  if (v.type() != Type::String) return typeError(field, "text", v);
  out = v.text();
  return {};
}

Status readBool(const Value& v, bool& out, std::string_view field) {
  if (v.isNull()) return {};
  if (v.type() != Type::Bool) return typeError(field, "boolean", v);
  out = v.asBool();
  return {};
}

}  // namespace zova::json
