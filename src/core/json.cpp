/*
 * Holds the JSON value tree and its parse and write paths. parse feeds RapidJSON's iterative SAX
 * reader into TreeBuilder, which builds Values bottom-up under a memory limit; when a number is
 * too big, it retries once through shieldNumbers. Writing goes through Writer, which tracks commas
 * for each open container and escapes strings with appendString. asIsLength tells a caller how
 * much of a text appendString would copy unchanged. The read helpers turn Values into typed fields
 * and leave the target untouched on null.
 */
#include "core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "core/json_numbers.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "core/unicode.h"

namespace zova::json {

Value Value::boolean(bool b) {
  Value v;
  v.data_ = b;
  return v;
}
Value Value::number(std::string text) {
  Value v;
  v.data_ = NumberText{std::move(text)};
  return v;
}
// Stores the number's decimal text, the same form a parsed number carries.
Value Value::integer(std::int64_t n) { return number(std::to_string(n)); }
Value Value::string(std::string s) {
  Value v;
  v.data_ = std::move(s);
  return v;
}
Value Value::array(std::vector<Value> items) {
  Value v;
  v.data_ = std::move(items);
  return v;
}
Value Value::object(std::vector<Member> members) {
  Value v;
  v.data_ = std::move(members);
  return v;
}

// Returns false for any value that is not a bool, not only for false.
bool Value::asBool() const {
  const bool* b = std::get_if<bool>(&data_);
  return b && *b;
}

// Gives the digits for a number, the text for a string and a shared empty string for every other
// type, so callers can read it without checking the type first.
const std::string& Value::text() const {
  static const std::string none;
  if (const auto* number = std::get_if<NumberText>(&data_)) return number->text;
  const auto* text = std::get_if<std::string>(&data_);
  return text ? *text : none;
}

const std::vector<Value>& Value::items() const {
  static const std::vector<Value> none;
  const auto* items = std::get_if<std::vector<Value>>(&data_);
  return items ? *items : none;
}

// The non-const accessor turns any other value into an empty array, discarding what it held.
std::vector<Value>& Value::items() {
  if (!std::holds_alternative<std::vector<Value>>(data_)) data_.emplace<std::vector<Value>>();
  return std::get<std::vector<Value>>(data_);
}

const std::vector<Value::Member>& Value::members() const {
  static const std::vector<Member> none;
  const auto* members = std::get_if<std::vector<Member>>(&data_);
  return members ? *members : none;
}

std::vector<Value::Member>& Value::members() {
  if (!std::holds_alternative<std::vector<Member>>(data_)) data_.emplace<std::vector<Member>>();
  return std::get<std::vector<Member>>(data_);
}

// The returned pointer points into the member list, so a later append through set or members() can
// invalidate it.
const Value* Value::find(std::string_view name) const {
  const Member* m = findNamed(members(), name, [](const Member& x) -> const std::string& { return x.first; });
  return m ? &m->second : nullptr;
}

// Replaces the first member with this key in place, keeping its position, and appends otherwise.
// On a value that is not an object, it first turns the value into an empty object.
Value& Value::set(std::string key, Value v) {
  std::vector<Member>& list = members();
  for (auto& m : list) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  list.emplace_back(std::move(key), std::move(v));
  return list.back().second;
}

namespace {

// Caps the number of open containers; open checks it before pushing one more.
constexpr std::size_t kMaxDepth = 10000;

// Builds a Value tree from RapidJSON's SAX events without recursion. The
// values of the open containers wait in one scratch list and each container
// is made at its exact size when it closes. The memory the tree and the
// scratch lists take is counted as they grow; past the limit the build stops.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::size_t memoryLimit, const detail::ShieldedNumbers* shield) : limit_(memoryLimit), numbers_(shield) {}
  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value::boolean(b)); }
  // With kParseNumbersAsStringsFlag, RapidJSON reports every number here as text; numbers_.next
  // gives the text that is stored.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    std::string_view text = numbers_.next({s, n});
    return charge(heapBytes(text.size())) && add(Value::number(std::string(text)));
  }
  // Where sizeof(std::string) is 32, a 10-byte string charges nothing because it fits the inline
  // buffer, while a 100-byte string charges 117.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return charge(heapBytes(n)) && add(Value::string(std::string(s, n)));
  }
  bool StartObject() { return open(true); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // Keys wait in keys_ in document order; close later pairs the last count of them with the
    // object's values in pending_.
    if (!charge(heapBytes(n)) || !makeRoom(keys_)) return false;
    keys_.emplace_back(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Value take() { return std::move(root_); }
  bool tooDeep() const { return tooDeep_; }
  bool tooLarge() const { return tooLarge_; }

 private:
  struct Open {
    std::size_t first;  // its first value in pending_
    bool object;
  };

  // What a text of n bytes takes on the heap beyond its Value: nothing while
  // it fits the string's own buffer, else the bytes, the terminator and the
  // allocator's header.
  static std::size_t heapBytes(std::size_t n) { return n < sizeof(std::string) / 2 ? 0 : n + 1 + 16; }

  // Counts bytes before they are allocated. Once held plus scratch passes the limit it returns
  // false, and RapidJSON then stops with a termination error.
  bool charge(std::size_t bytes) {
    held_ += bytes;
    return withinLimit();
  }
  bool withinLimit() {
    // Scratch is counted by capacity, not size, since erased slots stay allocated.
    std::size_t scratch =
        pending_.capacity() * sizeof(Value) + keys_.capacity() * sizeof(std::string) + open_.capacity() * sizeof(Open);
    if (held_ + scratch <= limit_) return true;
    tooLarge_ = true;
    return false;
  }

  // Grows a scratch list ahead of its next element, when the old and the new
  // block, held side by side while it moves, stay within the limit.
  template <class T>
  bool makeRoom(std::vector<T>& list) {
    if (list.size() < list.capacity()) return true;
    // Capacity doubles from 16, so the first growth charges 16 elements and the next 32.
    std::size_t next = std::max<std::size_t>(16, list.capacity() * 2);
    if (!charge(next * sizeof(T))) return false;
    list.reserve(next);
    held_ -= next * sizeof(T);  // now counted as scratch
    return true;
  }

  // Records where this container's values will start in pending_. Depth is checked before memory,
  // so very deep input reports tooDeep_.
  bool open(bool object) {
    if (open_.size() >= kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    if (!makeRoom(open_)) return false;
    open_.push_back(Open{pending_.size(), object});
    return true;
  }

  bool close() {
    // The innermost container's values are the tail of pending_ from done.first: with 5 pending
    // values and first 2, the container gets 3.
    Open done = open_.back();
    open_.pop_back();
    std::size_t count = pending_.size() - done.first;
    auto values = pending_.begin() + static_cast<std::ptrdiff_t>(done.first);
    Value container;
    if (done.object) {
      // The container's own block is charged before it is built, plus 16 bytes for the allocator's
      // header, as in heapBytes.
      if (!charge(count * sizeof(Value::Member) + 16)) return false;
      std::vector<Value::Member> members;
      members.reserve(count);
      // The object's keys are the last count entries of keys_, since inner objects already removed
      // theirs when they closed.
      auto keys = keys_.end() - static_cast<std::ptrdiff_t>(count);
      // Members keep document order, and duplicate keys stay as separate members.
      for (std::size_t i = 0; i < count; ++i) members.emplace_back(std::move(keys[i]), std::move(values[i]));
      keys_.erase(keys, keys_.end());
      container = Value::object(std::move(members));
    } else {
      if (!charge(count * sizeof(Value) + 16)) return false;
      container =
          Value::array(std::vector<Value>(std::make_move_iterator(values), std::make_move_iterator(pending_.end())));
    }
    // Erasing the moved-from tail leaves pending_ ending where this container began, so add pushes
    // the container into that place, or makes it the root.
    pending_.erase(values, pending_.end());
    return add(std::move(container));
  }

  bool add(Value v) {
    // With nothing open, the value is the whole document; kParseStopWhenDoneFlag makes the reader
    // stop after this first complete value.
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    if (!makeRoom(pending_)) return false;
    pending_.push_back(std::move(v));
    return true;
  }

  std::size_t limit_;
  std::size_t held_ = 0;  // the closed containers and the heap texts
  std::vector<Value> pending_;
  std::vector<std::string> keys_;
  std::vector<Open> open_;
  Value root_;
  bool tooDeep_ = false;
  bool tooLarge_ = false;
  detail::NumberTexts numbers_;
};

// Keeping numbers as strings preserves their exact text, and the iterative flag keeps RapidJSON's
// parsing off the call stack for deeply nested input.
constexpr unsigned kParseFlags =
    rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

}  // namespace

namespace {

Result<Value> parseWith(std::string_view text, std::size_t memoryLimit, const detail::ShieldedNumbers* shield) {
  rapidjson::ParseResult ok;
  {
    // The builder and its partial tree are gone before a second pass.
    TreeBuilder builder(memoryLimit, shield);
    detail::ViewStream stream(text);
    rapidjson::Reader reader;
    ok = reader.Parse<kParseFlags>(stream, builder);
    // take moves the root out; either way the builder is destroyed at the end of this block.
    if (ok) return builder.take();
    if (builder.tooDeep()) return fail("json: nesting too deep");
    if (builder.tooLarge()) return fail("json: the value needs more than " + std::to_string(memoryLimit) + " bytes");
  }
  // Only the first pass retries: the text is rewritten by shieldNumbers and parsed again with a
  // non-null shield, so a second number-too-big failure is reported rather than retried.
  if (ok.Code() == rapidjson::kParseErrorNumberTooBig && shield == nullptr) {
    auto shielded = detail::shieldNumbers(text);
    return parseWith(shielded.text, memoryLimit, &shielded);
  }
  std::string msg = "json: ";
  msg += rapidjson::GetParseError_En(ok.Code());
  // The offset refers to the text actually parsed, which on the second pass is the shielded text.
  msg += " at offset " + std::to_string(ok.Offset());
  return fail(msg);
}

}  // namespace

Result<Value> parse(std::string_view text) { return parseWith(text, SIZE_MAX, nullptr); }

Result<Value> parse(std::string_view text, std::size_t memoryLimit) { return parseWith(text, memoryLimit, nullptr); }

namespace {

void appendEscapedRune(std::string& out, const char* hex4) {
  out += "\\u";
  out += hex4;
}

// True for bytes that are written as they are without a closer look; a
// table, since every listing's text passes through here byte by byte.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  // Only printable ASCII counts as plain, minus quote, backslash, <, > and &. Control bytes and
  // every byte from 0x80 up take the slow path, while 0x7F stays plain.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

constexpr bool plainByte(unsigned char c) { return kPlainBytes[c]; }

// U+2028 or U+2029 at `i`, a valid three-byte sequence: escaped on writing.
bool isLineOrParagraphSeparator(std::string_view s, std::size_t i) {
  // Reads s[i+1] and s[i+2] unchecked; both callers test it only after decodeUTF8 reported a
  // three-byte sequence at i.
  return static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  // Reserves for the unescaped case; escapes grow the string as needed.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copies each run of plain bytes in one append, then handles the single byte that stopped the
    // run.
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
    // A valid multibyte sequence is copied whole. A length of 0 marks an invalid byte, which is
    // replaced and skipped one byte at a time, so two bad bytes give two U+FFFD.
    std::size_t n = decodeUTF8(s, i).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each invalid byte
      ++i;
      continue;
    }
    if (n == 3 && isLineOrParagraphSeparator(s, i)) {
      appendEscapedRune(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "2028" : "2029");
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out.push_back('"');
}

// Returns how long the prefix is that appendString would copy byte for byte. It stops at the first
// byte that would be escaped or replaced, or at U+2028 or U+2029; for example, "ab<c" gives 2.
std::size_t asIsLength(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && plainByte(static_cast<unsigned char>(s[i]))) ++i;
    // Any ASCII byte that is not plain would be escaped, so it ends the prefix.
    if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) return i;
    std::size_t n = decodeUTF8(s, i).length;
    if (n == 0 || (n == 3 && isLineOrParagraphSeparator(s, i))) return i;
    i += n;
  }
  return i;
}

// Runs before every key and value. Right after a key it writes nothing; otherwise it puts a comma
// before every item of the open container except the first, and writes nothing at top level.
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
  // Each open container pushes a flag saying whether it holds an item yet; the matching end call
  // pops it.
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
  // afterKey_ makes the value that follows skip its comma.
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
  // 24 bytes hold any int64 in decimal; the longest, INT64_MIN, is 20 characters.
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
// Writes text that is already JSON, after the separator, without checking it; writeListing uses
// this for stored rows.
Writer& Writer::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Type::Null: return null();
    case Type::Bool: return boolean(v.asBool());
    // Numbers are written from their kept text, so parsed digits come back exactly as they were
    // read.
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
      // Members are written sorted by key in byte order, and stable_sort keeps duplicate keys in
      // their stored order. Sorting pointers leaves the Value itself unchanged.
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
  // Indexed by Type's numeric value, in the order null, bool, number, string, array, object.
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

// Null succeeds and leaves out untouched, so the field keeps its earlier value. A number that
// parseInt64 rejects fails, and the message includes its text.
Status readInt(const Value& v, std::int64_t& out, std::string_view field) {
  if (v.isNull()) return {};
  if (v.type() != Type::Number) return typeError(field, "integer", v);
  auto n = parseInt64(v.text());
  if (!n) return fail("json: cannot read number " + v.text() + " into " + std::string(field) + " of type integer");
  out = *n;
  return {};
}

// Only strings are accepted: a number is a type error, even though text() would give its digits.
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
