#include "archive/keys.h"

#include <openssl/evp.h>

namespace zova {

std::string scopeKey(const Scope& scope) { return "u" + std::to_string(scope.UID) + "/" + scope.account.Key; }

std::string rowKey(std::int64_t id) { return std::to_string(id); }

std::string originalKey(const Invoice& invoice) {
  std::string text = invoice.identity();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 of an in-memory text cannot fail short of memory exhaustion.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace zova
