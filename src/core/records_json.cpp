/*
 * Maps the shared records to and from JSON through one table per record type, Form<R>, which lists
 * each field's JSON name and member pointer. writeJSON unrolls that table into a json::Writer, and
 * fromJSON walks a parsed json::Value, filling the field each member names. decodeInto either
 * parses a whole tree first or, for records isFlat accepts, fills the record straight from
 * RapidJSON's events through FlatReader. Fields with no matching member keep their prior values.
 * When RapidJSON refuses a number as too big, the flat path reads the text again with its numbers
 * shielded.
 */
#include "core/records_json.h"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json_numbers.h"
#include "core/json_stream.h"
#include "core/text.h"

#include <rapidjson/reader.h>

namespace zova {
namespace {

// Where a field's value lives in a record of type R: one alternative for
// each kind of field the records hold.
template <class R>
using MemberOf = std::variant<std::int64_t R::*, std::string R::*, bool R::*, std::vector<std::string> R::*,
                              std::vector<Account> R::*>;

// One table entry: the member name used both for writing and for matching, and a pointer to the
// record member it fills.
template <class R>
struct Field {
  std::string_view name;
  MemberOf<R> member;
};

// Each record's JSON form: its name in error messages and its fields in the
// order they are written. Writing, the value-tree reader and the flat reader
// all work from these lists.
template <class R>
struct Form;

template <>
struct Form<Account> {
  static constexpr std::string_view name = "Account";
  static constexpr auto fields = std::to_array<Field<Account>>({
      {"Key", &Account::Key},
      {"Name", &Account::Name},
      {"Tax", &Account::Tax},
      {"Source", &Account::Source},
      {"ID", &Account::ID},
  });
};

template <>
struct Form<Identity> {
  static constexpr std::string_view name = "Identity";
  static constexpr auto fields = std::to_array<Field<Identity>>({
      {"UID", &Identity::UID},
      {"Name", &Identity::Name},
      {"Accounts", &Identity::Accounts},
  });
};

template <>
struct Form<Invoice> {
  static constexpr std::string_view name = "Invoice";
  static constexpr auto fields = std::to_array<Field<Invoice>>({
      {"ID", &Invoice::ID},
      {"Kind", &Invoice::Kind},
      {"Date", &Invoice::Date},
      {"Number", &Invoice::Number},
      {"Series", &Invoice::Series},
      {"Template", &Invoice::Template},
      {"Seller", &Invoice::Seller},
      {"Buyer", &Invoice::Buyer},
      {"Partner", &Invoice::Partner},
      {"PartyTax", &Invoice::PartyTax},
      {"Currency", &Invoice::Currency},
      {"Before", &Invoice::Before},
      {"Tax", &Invoice::Tax},
      {"Total", &Invoice::Total},
      {"Status", &Invoice::Status},
      {"Code", &Invoice::Code},
      {"Source", &Invoice::Source},
      {"HasXML", &Invoice::HasXML},
  });
};

template <>
struct Form<Line> {
  static constexpr std::string_view name = "Line";
  static constexpr auto fields = std::to_array<Field<Line>>({
      {"Name", &Line::Name},
      {"Unit", &Line::Unit},
      {"Qty", &Line::Qty},
      {"Price", &Line::Price},
      {"Amount", &Line::Amount},
      {"Rate", &Line::Rate},
  });
};

template <>
struct Form<Progress> {
  static constexpr std::string_view name = "Progress";
  static constexpr auto fields = std::to_array<Field<Progress>>({
      {"Running", &Progress::Running},
      {"Stage", &Progress::Stage},
      {"Found", &Progress::Found},
      {"Saved", &Progress::Saved},
      {"Failed", &Progress::Failed},
      {"Errors", &Progress::Errors},
  });
};

template <>
struct Form<Input> {
  static constexpr std::string_view name = "Input";
  // Input is only ever read, so it has a Form but no writeJSON overload below.
  static constexpr auto fields = std::to_array<Field<Input>>({
      {"Account", &Input::Account},
      {"Kind", &Input::Kind},
      {"From", &Input::From},
      {"To", &Input::To},
      {"Username", &Input::Username},
      {"Password", &Input::Password},
      {"Tax", &Input::Tax},
      {"Name", &Input::Name},
      {"Mode", &Input::Mode},
      {"Query", &Input::Query},
      {"Availability", &Input::Availability},
      {"ID", &Input::ID},
  });
};

// The field of R that a member named `name` fills, or null.
template <class R>
const Field<R>* fieldNamed(std::string_view name) {
  // The pointer returned points into the static fields array. A member "kind", with no member
  // named exactly "Kind", still fills Invoice::Kind through the case-insensitive pass.
  return json::findNamed(Form<R>::fields, name, [](const Field<R>& f) { return f.name; });
}

// Flat records hold scalars only, so they can be read without a value tree.
template <class R>
constexpr bool isFlat() {
  // Any list field, such as Identity::Accounts or Progress::Errors, makes a record need the tree
  // reader. FlatReader's static_assert relies on this check.
  for (const auto& f : Form<R>::fields)
    if (std::holds_alternative<std::vector<std::string> R::*>(f.member) ||
        std::holds_alternative<std::vector<Account> R::*>(f.member))
      return false;
  return true;
}

// --- Writing ---

void writeValue(json::Writer& w, std::int64_t n) { w.integer(n); }
void writeValue(json::Writer& w, const std::string& s) { w.string(s); }
void writeValue(json::Writer& w, bool b) { w.boolean(b); }
void writeValue(json::Writer& w, const Account& a) { writeJSON(w, a); }

// A list is written as null while it is empty.
template <class T>
void writeValue(json::Writer& w, const std::vector<T>& list) {
  // An empty Identity::Accounts is therefore written as "Accounts":null. readTextList likewise
  // treats null as leaving a list as it is.
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : list) writeValue(w, item);
  w.endArray();
}

// The fields are unrolled at compile time, so each write is a direct call,
// as if written out by hand: every listing writes every row.
template <class R>
void writeRecord(json::Writer& w, const R& rec) {
  w.beginObject();
  // The immediately invoked lambda folds over the comma operator, so keys come out in table order.
  // Because fields is constexpr, member.index() is a constant, which lets std::get pick the exact
  // member-pointer type and the matching writeValue overload at compile time.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((w.key(Form<R>::fields[I].name),
      writeValue(w, rec.*std::get<Form<R>::fields[I].member.index()>(Form<R>::fields[I].member))),
     ...);
  }
  (std::make_index_sequence<Form<R>::fields.size()>{});
  w.endObject();
}

// --- Reading from a value tree ---

Status readTextList(const json::Value& v, std::vector<std::string>& out, std::string_view field) {
  // Null leaves `out` unchanged. Items are gathered in a local list and moved in only after all of
  // them succeed, so a failing element leaves `out` as it was. A null element stays an empty
  // string: ["a",null] gives {"a",""}.
  if (v.isNull()) return {};
  if (!v.isArray()) return fail("json: cannot read a non-array into " + std::string(field));
  std::vector<std::string> lines;
  for (const auto& item : v.items()) {
    std::string s;
    if (auto st = json::readText(item, s, field); !st) return st;
    lines.push_back(std::move(s));
  }
  out = std::move(lines);
  return {};
}

// Reads an object into a record: each member fills the field it names;
// members naming no field are ignored.
template <class R>
Status readRecord(const json::Value& v, R& rec) {
  // Null is no error and leaves every field untouched. Fields are filled as members are met, so
  // after a failure the fields of earlier members have already changed.
  if (v.isNull()) return {};
  if (!v.isObject()) return fail("json: cannot read a non-object into " + std::string(Form<R>::name));
  for (const auto& [name, value] : v.members()) {
    const Field<R>* f = fieldNamed<R>(name);
    if (!f) continue;
    std::string field = std::string(Form<R>::name) + "." + std::string(f->name);
    // The visit dispatches on the member-pointer type the field holds. The final branch covers
    // vector<Account>, the only other alternative of MemberOf.
    Status st = std::visit(
        [&](auto m) -> Status {
          auto& target = rec.*m;
          using T = std::remove_cvref_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::int64_t>)
            return json::readInt(value, target, field);
          else if constexpr (std::is_same_v<T, std::string>)
            return json::readText(value, target, field);
          else if constexpr (std::is_same_v<T, bool>)
            return json::readBool(value, target, field);
          else if constexpr (std::is_same_v<T, std::vector<std::string>>)
            return readTextList(value, target, field);
          else
            return fromJSON(value, target);  // a list of records
        },
        f->member);
    if (!st) return st;
  }
  return {};
}

template <class R>
Status decodeTree(std::string_view text, R& out) {
  // Builds the full tree with the parse overload that takes no memory limit. Only the first value
  // of `text` is read.
  auto v = json::parse(text);
  if (!v) return fail(v.error());
  return readRecord(*v, out);
}

// --- Reading a flat record straight from the parser's events ---

// The top value must be an object (or null); members fill fields as in
// readRecord; values of unknown members are skipped whatever their shape.
template <class R>
class FlatReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FlatReader<R>> {
  // Array events are only counted and skipped here, so a record with list fields must not reach
  // this reader.
  static_assert(isFlat<R>());

 public:
  FlatReader(R& rec, const json::detail::ShieldedNumbers* shield) : rec_(rec), numbers_(shield) {}

  bool Null() { return scalar(Kind::Null, {}); }
  bool Bool(bool b) {
    bool_ = b;
    return scalar(Kind::Bool, {});
  }
  // Every number event calls next(), including numbers that are later skipped, so the calls stay
  // in step with shieldNumbers' list. On a shielded rerun the parser sees "0", and next() returns
  // the original token in its place.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(Kind::Number, numbers_.next({s, n})); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return scalar(Kind::String, {s, n}); }
  // depth_ counts the open containers, and 1 is the top object. A nested object fails under a
  // known field and is skipped by counting under an unknown one.
  bool StartObject() {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return nested("object");
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // Keys below the top level leave current_ alone. An unknown top-level key sets current_ to
    // null, so its value is ignored.
    if (depth_ == 1) current_ = fieldNamed<R>({s, n});
    return true;
  }
  // Closing the top object brings depth_ back to 0. kParseStopWhenDoneFlag then ends the parse, so
  // trailing text is ignored.
  bool EndObject(rapidjson::SizeType) { return --depth_, true; }
  bool StartArray() {
    if (depth_ == 0) return fail("array");
    return nested("array");
  }
  bool EndArray(rapidjson::SizeType) { return --depth_, true; }

  const std::string& error() const { return error_; }

 private:
  enum class Kind { Null, Bool, Number, String };

  // Only a container directly under a known field fails. For example, {"Kind":["x"]} gives "json:
  // cannot read array into Invoice.Kind".
  bool nested(const char* what) {
    if (depth_ == 1 && current_) return typeError(what);
    ++depth_;
    return true;
  }

  // At depth_ 0 the scalar is the whole document: null is accepted and leaves rec_ untouched, and
  // anything else fails. Scalars under nested containers or unknown keys are ignored, and so is
  // null, which leaves a field as it was.
  bool scalar(Kind kind, std::string_view text) {
    if (depth_ == 0) {
      if (kind == Kind::Null) return true;
      return fail(kind == Kind::String ? "string" : kind == Kind::Number ? "number" : "bool");
    }
    if (depth_ > 1 || !current_ || kind == Kind::Null) return true;
    return std::visit(
        [&](auto m) -> bool {
          auto& target = rec_.*m;
          using T = std::remove_cvref_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            if (kind != Kind::Number) return typeError(kindName(kind));
            // parseInt64 decides what counts as an integer. When it refuses, the error reports the
            // number's own text.
            auto n = parseInt64(text);
            if (!n) return typeError(("number " + std::string(text)).c_str());
            target = *n;
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (kind != Kind::String) return typeError(kindName(kind));
            target.assign(text);
          } else if constexpr (std::is_same_v<T, bool>) {
            if (kind != Kind::Bool) return typeError(kindName(kind));
            target = bool_;
          } else {
            std::unreachable();  // isFlat: no lists here
          }
          return true;
        },
        current_->member);
  }

  static const char* kindName(Kind k) {
    switch (k) {
      case Kind::Null: return "null";
      case Kind::Bool: return "bool";
      case Kind::Number: return "number";
      case Kind::String: return "string";
    }
    return "value";
  }

  bool typeError(const char* what) {
    error_ = "json: cannot read " + std::string(what) + " into " + std::string(Form<R>::name) + "." +
             std::string(current_->name);
    return false;
  }
  bool fail(const char* what) {
    error_ = "json: cannot read a non-object (" + std::string(what) + ") into " + std::string(Form<R>::name);
    return false;
  }

  R& rec_;
  // The field that the current top-level value fills, or null; the next top-level key replaces it.
  const Field<R>* current_ = nullptr;
  int depth_ = 0;
  bool bool_ = false;
  std::string error_;
  json::detail::NumberTexts numbers_;
};

template <class R>
Status decodeFlat(std::string_view text, R& out, const json::detail::ShieldedNumbers* shield = nullptr) {
  FlatReader<R> handler(out, shield);
  json::detail::ViewStream stream(text);
  rapidjson::Reader reader;
  // kParseStopWhenDoneFlag matches json::parse by ignoring what follows the first value.
  // kParseIterativeFlag parses without recursion, so deep nesting does not grow the call stack.
  constexpr unsigned flags =
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  rapidjson::ParseResult ok = reader.Parse<flags>(stream, handler);
  if (ok) return {};
  // A handler returning false also makes Parse fail, so the handler's own message is preferred
  // over RapidJSON's code.
  if (!handler.error().empty()) return fail(handler.error());
  // Only the first attempt retries, since `shield` is non-null on the rerun. `shielded` outlives
  // the recursive call, which keeps the views that NumberTexts hands out valid.
  if (ok.Code() == rapidjson::kParseErrorNumberTooBig && shield == nullptr) {
    auto shielded = json::detail::shieldNumbers(text);
    return decodeFlat(shielded.text, out, &shielded);
  }
  return fail("json: invalid JSON at offset " + std::to_string(ok.Offset()));
}

}  // namespace

void writeJSON(json::Writer& w, const Account& a) { writeRecord(w, a); }
void writeJSON(json::Writer& w, const Identity& id) { writeRecord(w, id); }
void writeJSON(json::Writer& w, const Invoice& inv) { writeRecord(w, inv); }
void writeJSON(json::Writer& w, const Line& line) { writeRecord(w, line); }
void writeJSON(json::Writer& w, const Progress& p) { writeRecord(w, p); }

// Each overload fills only the fields whose members are present, so the other fields keep whatever
// the caller put in `out`.
Status fromJSON(const json::Value& v, Account& out) { return readRecord(v, out); }
Status fromJSON(const json::Value& v, Identity& out) { return readRecord(v, out); }
Status fromJSON(const json::Value& v, Invoice& out) { return readRecord(v, out); }
Status fromJSON(const json::Value& v, Line& out) { return readRecord(v, out); }
Status fromJSON(const json::Value& v, Progress& out) { return readRecord(v, out); }
Status fromJSON(const json::Value& v, Input& out) { return readRecord(v, out); }

Status decodeInto(std::string_view text, Account& out) { return decodeTree(text, out); }
Status decodeInto(std::string_view text, Identity& out) { return decodeTree(text, out); }
Status decodeInto(std::string_view text, Progress& out) { return decodeTree(text, out); }
// The flat path builds no tree and writes straight into `out`, so on failure `out` may already
// hold the fields filled before the error.
Status decodeInto(std::string_view text, Invoice& out) { return decodeFlat(text, out); }
Status decodeInto(std::string_view text, Line& out) { return decodeFlat(text, out); }
Status decodeInto(std::string_view text, Input& out) { return decodeFlat(text, out); }

}  // namespace zova
