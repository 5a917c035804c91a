/*
 * Scans the identity's accounts in order for an exactly equal Key; an empty key or a UID of 0 or
 * below finds nothing.
 */
#include "app/account_lookup.h"

namespace zova::app {

std::optional<Scope> lookupAccount(const Identity& id, std::string_view key) {
  if (id.UID <= 0 || key.empty()) return std::nullopt;
  for (const auto& account : id.Accounts) {
    if (account.Key == key) return Scope{id.UID, account};
  }
  return std::nullopt;
}

}  // namespace zova::app
