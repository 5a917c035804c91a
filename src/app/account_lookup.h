// Finding the chosen account in the signed-in or remembered identity.
#pragma once

#include <optional>
#include <string_view>

#include "core/records.h"

namespace zova::app {

// The scope of the first account whose Key equals `key` exactly, provided
// someone is signed in or remembered (UID above 0). No server is involved.
std::optional<Scope> lookupAccount(const Identity& id, std::string_view key);

}  // namespace zova::app
