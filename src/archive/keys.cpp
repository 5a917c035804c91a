#include "archive/keys.h"

#include <openssl/evp.h>

#include <memory>

namespace zova::archive {
namespace {

// Listing computes a digest per row: fetch the algorithm once and keep one
// digest context per thread, instead of a lookup and allocation per call.
const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

EVP_MD_CTX* digestContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  return ctx.get();
}

}  // namespace

std::string scopeKey(const Scope& scope) { return "u" + std::to_string(scope.UID) + "/" + scope.account.Key; }

std::string rowKey(std::int64_t id) { return std::to_string(id); }

std::string originalKey(const Invoice& invoice) {
  return originalKey(IdentityFields{invoice.Kind, invoice.Date, invoice.Seller, invoice.Buyer, invoice.Template,
                                    invoice.Series, invoice.Number});
}

std::string originalKey(const IdentityFields& fields) {
  std::string text = identityText(fields);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = digestContext();
  bool ok = ctx && sha256() && EVP_DigestInit_ex2(ctx, sha256(), nullptr) &&
            EVP_DigestUpdate(ctx, text.data(), text.size()) && EVP_DigestFinal_ex(ctx, digest, &length);
  // Only memory exhaustion makes the above fail; fall back to the one-shot form.
  if (!ok) EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace zova::archive
