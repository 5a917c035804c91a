// Keys of the archive's buckets: the scope bucket's name, a row's key and
// the key of an invoice's original file.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace zova::archive {

// "u<UID>/<account key>", e.g. "u7/kho-12".
std::string scopeKey(const Scope& scope);

// The invoice ID in decimal ASCII, with a minus sign when negative.
std::string rowKey(std::int64_t id);

// The SHA-256 digest (32 raw bytes) of the invoice's identity text, so that a
// file stays attached when the server gives the invoice a new ID.
std::string originalKey(const Invoice& invoice);

// The same key from the identity's fields alone.
std::string originalKey(const IdentityFields& fields);

}  // namespace zova::archive
