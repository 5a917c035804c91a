/*
 * Builds the archive's bucket and row keys as strings. The original-file key is the SHA-256 digest
 * of the invoice's identity text, returned as its raw digest bytes rather than as hex text.
 */
#include "archive/keys.h"

#include "platform/sha256.h"

namespace zova::archive {

std::string scopeKey(const Scope& scope) { return "u" + std::to_string(scope.UID) + "/" + scope.account.Key; }

std::string rowKey(std::int64_t id) { return std::to_string(id); }

std::string originalKey(const Invoice& invoice) {
  return originalKey(IdentityFields{invoice.Kind, invoice.Date, invoice.Seller, invoice.Buyer, invoice.Template,
                                    invoice.Series, invoice.Number});
}

std::string originalKey(const IdentityFields& fields) {
  platform::Sha256Digest digest = platform::sha256(identityText(fields));
  // The length-taking constructor keeps every digest byte, including any zero byte, which a
  // C-string copy would cut short.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace zova::archive
