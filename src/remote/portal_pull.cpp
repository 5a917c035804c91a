// The tax-portal pull: asks the server to fetch one period of a download
// account's invoices from the tax portal. The answer's content is not used.
#include "remote/remote.h"

namespace zova::remote {

Status Remote::pullPortal(std::stop_token token, const Account& account, std::string_view first, std::string_view last,
                          std::string_view kind, std::string_view word) {
  using json::Value;
  auto text = [](std::string_view s) { return Value::string(std::string(s)); };
  Value args =
      Value::array({Value::array({Value::integer(account.ID)}), text(first), text(last), text(kind), text(word)});
  Value result;  // must be an object or null
  return call(std::move(token), "zantor.tax.download.account", "search_invoices", Value::object(), std::move(args),
              result);
}

}  // namespace zova::remote
