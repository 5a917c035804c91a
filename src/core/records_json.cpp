#include "core/records_json.h"

#include <functional>
#include <array>
#include <span>
#include <variant>

#include "core/json_numbers.h"
#include "core/json_stream.h"
#include "core/text.h"

#include <rapidjson/reader.h>

namespace zova {
namespace {

void writeTextList(json::Writer& w, const std::vector<std::string>& list) {
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& s : list) w.string(s);
  w.endArray();
}

// One field of a record decoder: its name and where its value goes.
struct Field {
  std::string_view name;
  std::variant<std::int64_t*, std::string*, bool*, std::function<Status(const json::Value&)>> target;
};

// One field of a flat record: scalars only.
struct FlatField {
  std::string_view name;
  std::variant<std::int64_t*, std::string*, bool*> target;
};

// The fields of the flat records, shared by both readers.
std::array<FlatField, 18> fieldsOf(Invoice& inv) {
  return {{{"ID", &inv.ID},
           {"Kind", &inv.Kind},
           {"Date", &inv.Date},
           {"Number", &inv.Number},
           {"Series", &inv.Series},
           {"Template", &inv.Template},
           {"Seller", &inv.Seller},
           {"Buyer", &inv.Buyer},
           {"Partner", &inv.Partner},
           {"PartyTax", &inv.PartyTax},
           {"Currency", &inv.Currency},
           {"Before", &inv.Before},
           {"Tax", &inv.Tax},
           {"Total", &inv.Total},
           {"Status", &inv.Status},
           {"Code", &inv.Code},
           {"Source", &inv.Source},
           {"HasXML", &inv.HasXML}}};
}

std::array<FlatField, 6> fieldsOf(Line& line) {
  return {{{"Name", &line.Name},
           {"Unit", &line.Unit},
           {"Qty", &line.Qty},
           {"Price", &line.Price},
           {"Amount", &line.Amount},
           {"Rate", &line.Rate}}};
}

std::array<FlatField, 12> fieldsOf(Input& in) {
  return {{{"Account", &in.Account},
           {"Kind", &in.Kind},
           {"From", &in.From},
           {"To", &in.To},
           {"Username", &in.Username},
           {"Password", &in.Password},
           {"Tax", &in.Tax},
           {"Name", &in.Name},
           {"Mode", &in.Mode},
           {"Query", &in.Query},
           {"Availability", &in.Availability},
           {"ID", &in.ID}}};
}

std::array<FlatField, 5> fieldsOf(Account& a) {
  return {{{"Key", &a.Key}, {"Name", &a.Name}, {"Tax", &a.Tax}, {"Source", &a.Source}, {"ID", &a.ID}}};
}

// Reads an object into the given fields. For each member, the field with
// exactly its name wins, else the first field matching without regard to
// case; members matching no field are ignored.
template <class F>
Status readFields(const json::Value& v, std::string_view record, std::span<const F> fields) {
  if (v.isNull()) return {};
  if (!v.isObject()) return fail("json: cannot read a non-object into " + std::string(record));
  for (const auto& [name, value] : v.members()) {
    const F* match = nullptr;
    for (const auto& f : fields) {
      if (f.name == name) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields) {
        if (equalFoldASCII(f.name, name)) {
          match = &f;
          break;
        }
      }
    }
    if (!match) continue;
    std::string field = std::string(record) + "." + std::string(match->name);
    Status st = std::visit(
        [&](auto&& t) -> Status {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, std::int64_t*>) return json::readInt(value, *t, field);
          else if constexpr (std::is_same_v<T, std::string*>) return json::readText(value, *t, field);
          else if constexpr (std::is_same_v<T, bool*>) return json::readBool(value, *t, field);
          else return t(value);  // a nested record or list
        },
        match->target);
    if (!st) return st;
  }
  return {};
}

// Reads a flat record straight from RapidJSON's events: the top value must
// be an object (or null); members are matched as in readFields; values of
// unknown members are skipped whatever their shape.
class FlatReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FlatReader> {
 public:
  FlatReader(std::string_view record, std::span<const FlatField> fields,
             const json::detail::ShieldedNumbers* shield)
      : record_(record), fields_(fields), numbers_(shield) {}

  bool Null() { return scalar(Kind::Null, {}); }
  bool Bool(bool b) {
    bool_ = b;
    return scalar(Kind::Bool, {});
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(Kind::Number, numbers_.next({s, n})); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return scalar(Kind::String, {s, n}); }
  bool StartObject() {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return nested("object");
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (depth_ == 1) current_ = match({s, n});
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return --depth_, true; }
  bool StartArray() {
    if (depth_ == 0) return fail("array");
    return nested("array");
  }
  bool EndArray(rapidjson::SizeType) { return --depth_, true; }

  const std::string& error() const { return error_; }

 private:
  enum class Kind { Null, Bool, Number, String };

  const FlatField* match(std::string_view name) const {
    for (const auto& f : fields_)
      if (f.name == name) return &f;
    for (const auto& f : fields_)
      if (equalFoldASCII(f.name, name)) return &f;
    return nullptr;
  }

  bool nested(const char* what) {
    if (depth_ == 1 && current_) return typeError(what);
    ++depth_;
    return true;
  }

  bool scalar(Kind kind, std::string_view text) {
    if (depth_ == 0) {
      if (kind == Kind::Null) return true;
      return fail(kind == Kind::String ? "string" : kind == Kind::Number ? "number" : "bool");
    }
    if (depth_ > 1 || !current_ || kind == Kind::Null) return true;
    return std::visit(
        [&](auto* t) -> bool {
          using T = std::remove_pointer_t<decltype(t)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            if (kind != Kind::Number) return typeError(kindName(kind));
            auto n = parseInt64(text);
            if (!n) return typeError(("number " + std::string(text)).c_str());
            *t = *n;
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (kind != Kind::String) return typeError(kindName(kind));
            t->assign(text);
          } else {
            if (kind != Kind::Bool) return typeError(kindName(kind));
            *t = bool_;
          }
          return true;
        },
        current_->target);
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
    error_ = "json: cannot read " + std::string(what) + " into " + std::string(record_) + "." +
             std::string(current_->name);
    return false;
  }
  bool fail(const char* what) {
    error_ = "json: cannot read a non-object (" + std::string(what) + ") into " + std::string(record_);
    return false;
  }

  std::string_view record_;
  std::span<const FlatField> fields_;
  const FlatField* current_ = nullptr;
  int depth_ = 0;
  bool bool_ = false;
  std::string error_;
  json::detail::NumberTexts numbers_;
};


Status decodeFlat(std::string_view text, std::string_view record, std::span<const FlatField> fields,
                  const json::detail::ShieldedNumbers* shield = nullptr) {
  FlatReader handler(record, fields, shield);
  json::detail::ViewStream stream(text);
  rapidjson::Reader reader;
  constexpr unsigned flags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag |
                             rapidjson::kParseIterativeFlag;
  rapidjson::ParseResult ok = reader.Parse<flags>(stream, handler);
  if (ok) return {};
  if (!handler.error().empty()) return fail(handler.error());
  if (ok.Code() == rapidjson::kParseErrorNumberTooBig && shield == nullptr) {
    auto shielded = json::detail::shieldNumbers(text);
    return decodeFlat(shielded.text, record, fields, &shielded);
  }
  return fail("json: invalid JSON at offset " + std::to_string(ok.Offset()));
}

template <class T>
Status decodeTree(std::string_view text, T& out) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return fromJSON(*v, out);
}

}  // namespace

void writeJSON(json::Writer& w, const Account& a) {
  w.beginObject();
  w.key("Key").string(a.Key);
  w.key("Name").string(a.Name);
  w.key("Tax").string(a.Tax);
  w.key("Source").string(a.Source);
  w.key("ID").integer(a.ID);
  w.endObject();
}

void writeJSON(json::Writer& w, const Identity& id) {
  w.beginObject();
  w.key("UID").integer(id.UID);
  w.key("Name").string(id.Name);
  w.key("Accounts");
  if (id.Accounts.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const auto& a : id.Accounts) writeJSON(w, a);
    w.endArray();
  }
  w.endObject();
}

void writeJSON(json::Writer& w, const Invoice& inv) {
  w.beginObject();
  w.key("ID").integer(inv.ID);
  w.key("Kind").string(inv.Kind);
  w.key("Date").string(inv.Date);
  w.key("Number").string(inv.Number);
  w.key("Series").string(inv.Series);
  w.key("Template").string(inv.Template);
  w.key("Seller").string(inv.Seller);
  w.key("Buyer").string(inv.Buyer);
  w.key("Partner").string(inv.Partner);
  w.key("PartyTax").string(inv.PartyTax);
  w.key("Currency").string(inv.Currency);
  w.key("Before").string(inv.Before);
  w.key("Tax").string(inv.Tax);
  w.key("Total").string(inv.Total);
  w.key("Status").string(inv.Status);
  w.key("Code").string(inv.Code);
  w.key("Source").string(inv.Source);
  w.key("HasXML").boolean(inv.HasXML);
  w.endObject();
}

void writeJSON(json::Writer& w, const Line& line) {
  w.beginObject();
  w.key("Name").string(line.Name);
  w.key("Unit").string(line.Unit);
  w.key("Qty").string(line.Qty);
  w.key("Price").string(line.Price);
  w.key("Amount").string(line.Amount);
  w.key("Rate").string(line.Rate);
  w.endObject();
}

void writeJSON(json::Writer& w, const Progress& p) {
  w.beginObject();
  w.key("Running").boolean(p.Running);
  w.key("Stage").string(p.Stage);
  w.key("Found").integer(p.Found);
  w.key("Saved").integer(p.Saved);
  w.key("Failed").integer(p.Failed);
  w.key("Errors");
  writeTextList(w, p.Errors);
  w.endObject();
}

Status fromJSON(const json::Value& v, Account& a) {
  auto fields = fieldsOf(a);
  return readFields<FlatField>(v, "Account", fields);
}

Status fromJSON(const json::Value& v, Identity& id) {
  const Field fields[] = {{"UID", &id.UID},
                          {"Name", &id.Name},
                          {"Accounts", [&](const json::Value& x) { return fromJSON(x, id.Accounts); }}};
  return readFields<Field>(v, "Identity", fields);
}

Status fromJSON(const json::Value& v, Invoice& inv) {
  auto fields = fieldsOf(inv);
  return readFields<FlatField>(v, "Invoice", fields);
}

Status fromJSON(const json::Value& v, Line& line) {
  auto fields = fieldsOf(line);
  return readFields<FlatField>(v, "Line", fields);
}

Status fromJSON(const json::Value& v, Progress& p) {
  const Field fields[] = {{"Running", &p.Running},
                     {"Stage", &p.Stage},
                     {"Found", &p.Found},
                     {"Saved", &p.Saved},
                     {"Failed", &p.Failed},
                     {"Errors", [&](const json::Value& x) -> Status {
                        if (x.isNull()) return {};
                        if (!x.isArray()) return fail("json: cannot read a non-array into Progress.Errors");
                        std::vector<std::string> lines;
                        for (const auto& item : x.items()) {
                          std::string s;
                          if (auto st = json::readText(item, s, "Progress.Errors"); !st) return st;
                          lines.push_back(std::move(s));
                        }
                        p.Errors = std::move(lines);
                        return {};
                      }}};
  return readFields<Field>(v, "Progress", fields);
}

Status fromJSON(const json::Value& v, Input& in) {
  auto fields = fieldsOf(in);
  return readFields<FlatField>(v, "Input", fields);
}

}  // namespace zova

namespace zova {

Status decodeInto(std::string_view text, Account& out) { return decodeTree(text, out); }
Status decodeInto(std::string_view text, Identity& out) { return decodeTree(text, out); }
Status decodeInto(std::string_view text, Progress& out) { return decodeTree(text, out); }

Status decodeInto(std::string_view text, Invoice& inv) {
  auto fields = fieldsOf(inv);
  return decodeFlat(text, "Invoice", fields);
}

Status decodeInto(std::string_view text, Line& line) {
  auto fields = fieldsOf(line);
  return decodeFlat(text, "Line", fields);
}

Status decodeInto(std::string_view text, Input& in) {
  auto fields = fieldsOf(in);
  return decodeFlat(text, "Input", fields);
}

}  // namespace zova
