#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "platform/sha256.h"

namespace zova::platform {
namespace {

// Fetched once instead of a lookup per call.
const EVP_MD* algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One context per thread, reused instead of an allocation per call.
EVP_MD_CTX* digestContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  return ctx.get();
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  auto* out = reinterpret_cast<unsigned char*>(digest.data());
  unsigned int length = 0;
  EVP_MD_CTX* ctx = digestContext();
  bool ok = ctx && algorithm() && EVP_DigestInit_ex2(ctx, algorithm(), nullptr) &&
            EVP_DigestUpdate(ctx, data.data(), data.size()) && EVP_DigestFinal_ex(ctx, out, &length);
  // Only memory exhaustion makes the above fail; fall back to the one-shot form.
  if (!ok) ok = EVP_Digest(data.data(), data.size(), out, &length, EVP_sha256(), nullptr);
  // A key made of a wrong digest would misfile data for good: better to stop.
  if (!ok || length != digest.size()) std::abort();
  return digest;
}

}  // namespace zova::platform
