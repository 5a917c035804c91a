// Sign-in, account discovery and the registration of a download account.
#include <string>
#include <vector>

#include "core/text.h"
#include "core/unicode.h"
#include "remote/record_reader.h"
#include "remote/remote.h"
#include "remote/values.h"

namespace zova::remote {

Status fromJSON(const json::Value& v, SavedAccount& out) {
  return RecordReader(v, "SavedAccount")
      .integer("id", out.ID)
      .text("name", out.Name)
      .text("tax_code", out.Tax)
      .status();
}

namespace {

constexpr std::string_view kDatabase = "zantor";
constexpr std::string_view kAccountModel = "zantor.tax.download.account";

struct Authentication {
  std::int64_t UID = 0;
  std::string DB;
  std::string Name;
};
Status fromJSON(const json::Value& v, Authentication& out) {
  return RecordReader(v, "Authentication").integer("uid", out.UID).text("db", out.DB).text("name", out.Name).status();
}

struct SessionInfo {
  std::int64_t UID = 0;
  std::string DB;
  std::string Username;
};
Status fromJSON(const json::Value& v, SessionInfo& out) {
  return RecordReader(v, "SessionInfo")
      .integer("uid", out.UID)
      .text("db", out.DB)
      .text("username", out.Username)
      .status();
}

struct WorkspaceAccount {
  std::int64_t ID = 0;
  std::string Name;
  std::string Tax;
};
Status fromJSON(const json::Value& v, WorkspaceAccount& out) {
  return RecordReader(v, "WorkspaceAccount")
      .integer("id", out.ID)
      .text("name", out.Name)
      .text("tax_code", out.Tax)
      .status();
}

struct Workspace {
  std::vector<WorkspaceAccount> Accounts;
};
Status fromJSON(const json::Value& v, Workspace& out) {
  return RecordReader(v, "Workspace").nested("accounts", out.Accounts).status();
}

struct UserCompanies {
  std::vector<std::int64_t> Companies;
};
Status fromJSON(const json::Value& v, UserCompanies& out) {
  return RecordReader(v, "UserCompanies").integers("company_ids", out.Companies).status();
}

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }

json::Value integerList(const std::vector<std::int64_t>& ids) {
  json::Value list = json::Value::array();
  for (auto id : ids) list.push(json::Value::integer(id));
  return list;
}

// The first field is "kho-" followed by the id, a different form from the "zova-" one that
// appendCompanies uses.
Account downloadAccount(std::int64_t id, std::string name, std::string tax) {
  return Account{"kho-" + std::to_string(id), std::move(name), std::move(tax), "kho", id};
}

// The company accounts among the records of "res.company": those with an id
// above 0 and a tax code.
void appendCompanies(const std::vector<json::Value>& records, std::vector<Account>& out) {
  for (const auto& record : records) {
    std::int64_t id = num(record.find("id"));
    std::string tax = str(record.find("vat"));
    if (id <= 0 || tax.empty()) continue;
    out.push_back(Account{"zova-" + std::to_string(id), str(record.find("name")), std::move(tax), "zova", id});
  }
}

}  // namespace

Result<Identity> Remote::login(std::stop_token token, std::string_view username, std::string_view password) {
  using json::Value;
  // The sign-in page is fetched first; its body is discarded, and only a failed request stops the
  // sign-in.
  if (auto page = request(token, "GET", "/quillmar/dang-nhap"); !page) return fail(page.error());

  Authentication auth;
  Value credentials = Value::object({{"db", text(kDatabase)}, {"login", text(username)}, {"password", text(password)}});
  if (auto st = rpc(token, "/web/session/authenticate", credentials, auth); !st) return fail(st.error());
  // The server must confirm a positive uid in the expected database, or the sign-in is refused.
  if (auth.UID <= 0 || auth.DB != kDatabase) return fail(std::string(kNotConfirmed));

  SessionInfo session;
  if (auto st = rpc(token, "/web/session/get_session_info", Value::object(), session); !st) return fail(st.error());
  // A second call checks that the session now held belongs to the same uid and database. Its
  // username must equal the typed one after trimming, ignoring case.
  if (session.UID != auth.UID || session.DB != kDatabase || !equalFold(session.Username, trimSpace(username)))
    return fail(std::string(kSessionMismatch));

  // The identity starts with the authenticated uid and name and no accounts; the later steps
  // append to its list.
  Identity id{auth.UID, auth.Name, {}};
  Workspace workspace;
  if (auto st = call(token, kAccountModel, "workspace", Value::object(), Value::array(), workspace); !st)
    return fail(st.error());
  // Only workspace entries with a positive id become download accounts, and their name and tax
  // code are moved out of the entry.
  for (auto& entry : workspace.Accounts)
    if (entry.ID > 0) id.Accounts.push_back(downloadAccount(entry.ID, std::move(entry.Name), std::move(entry.Tax)));

  bool accounting = false;
  // has_group is called with [[uid], group name]. A user outside the accounting group gets only
  // the download accounts.
  Value groupArgs = Value::array({Value::array({Value::integer(id.UID)}), text("account.group_account_user")});
  if (auto st = call(token, "res.users", "has_group", Value::object(), groupArgs, accounting); !st)
    return fail(st.error());
  if (!accounting) return id;

  std::vector<UserCompanies> users;
  Value userArgs = Value::array({Value::array({Value::integer(id.UID)}), Value::array({text("company_ids")})});
  if (auto st = call(token, "res.users", "read", Value::object(), userArgs, users); !st) return fail(st.error());
  // Exactly one user record is expected for the one id asked for; any other count is refused.
  if (users.size() != 1) return fail(std::string(kCompanyRights));
  const auto& companyIds = users.front().Companies;
  // No companies means no company accounts, which is not an error.
  if (companyIds.empty()) return id;

  std::vector<Value> companies;
  // The company ids serve both as the records to read and as allowed_company_ids in the call's
  // context.
  Value context = Value::object({{"allowed_company_ids", integerList(companyIds)}});
  Value companyArgs = Value::array({integerList(companyIds), Value::array({text("name"), text("vat")})});
  if (auto st = call(token, "res.company", "read", Value::object({{"context", context}}), companyArgs, companies); !st)
    return fail(st.error());
  appendCompanies(companies, id.Accounts);
  return id;
}

Result<SavedAccount> Remote::saveAccount(std::stop_token token, std::string_view name, std::string_view tax,
                                         std::string_view portalPassword) {
  using json::Value;
  Value payload =
      Value::object({{"gdt_password", text(portalPassword)}, {"name", text(name)}, {"tax_code", text(tax)}});
  SavedAccount saved;
  // The answer is read as a SavedAccount with id, name and tax code.
  if (auto st = call(std::move(token), kAccountModel, "save_account", Value::object(),
                     Value::array({std::move(payload)}), saved);
      !st)
    return fail(st.error());
  return saved;
}

}  // namespace zova::remote
