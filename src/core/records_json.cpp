#include "core/records_json.h"

#include <functional>
#include <initializer_list>
#include <variant>

#include "core/text.h"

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

// Reads an object into the given fields. For each member, the field with
// exactly its name wins, else the first field matching without regard to
// case; members matching no field are ignored.
Status readFields(const json::Value& v, std::string_view record, std::initializer_list<Field> fields) {
  if (v.isNull()) return {};
  if (!v.isObject()) return fail("json: cannot read a non-object into " + std::string(record));
  for (const auto& [name, value] : v.members()) {
    const Field* match = nullptr;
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
          else return t(value);
        },
        match->target);
    if (!st) return st;
  }
  return {};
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
  return readFields(v, "Account",
                    {{"Key", &a.Key}, {"Name", &a.Name}, {"Tax", &a.Tax}, {"Source", &a.Source}, {"ID", &a.ID}});
}

Status fromJSON(const json::Value& v, Identity& id) {
  return readFields(v, "Identity",
                    {{"UID", &id.UID},
                     {"Name", &id.Name},
                     {"Accounts", [&](const json::Value& x) { return fromJSON(x, id.Accounts); }}});
}

Status fromJSON(const json::Value& v, Invoice& inv) {
  return readFields(v, "Invoice",
                    {{"ID", &inv.ID},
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
                     {"HasXML", &inv.HasXML}});
}

Status fromJSON(const json::Value& v, Line& line) {
  return readFields(v, "Line",
                    {{"Name", &line.Name},
                     {"Unit", &line.Unit},
                     {"Qty", &line.Qty},
                     {"Price", &line.Price},
                     {"Amount", &line.Amount},
                     {"Rate", &line.Rate}});
}

Status fromJSON(const json::Value& v, Progress& p) {
  return readFields(v, "Progress",
                    {{"Running", &p.Running},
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
                      }}});
}

Status fromJSON(const json::Value& v, Input& in) {
  return readFields(v, "Input",
                    {{"Account", &in.Account},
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
                     {"ID", &in.ID}});
}

}  // namespace zova
