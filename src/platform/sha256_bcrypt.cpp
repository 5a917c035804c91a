#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sha256.h"

namespace zova::platform {
namespace {

// A key made of a wrong digest would misfile data for good: a system whose
// own SHA-256 fails stops the program instead.
void require(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) std::abort();
}

// The algorithm provider, opened once for the whole process.
BCRYPT_ALG_HANDLE algorithm() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    require(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG));
    return h;
  }();
  return handle;
}

// One reusable hash object per thread: finishing a digest readies it for
// the next, without an allocation per call.
class ThreadHash {
 public:
  ThreadHash() { require(::BCryptCreateHash(algorithm(), &hash_, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG)); }
  ~ThreadHash() { ::BCryptDestroyHash(hash_); }
  ThreadHash(const ThreadHash&) = delete;
  ThreadHash& operator=(const ThreadHash&) = delete;

  BCRYPT_HASH_HANDLE get() const { return hash_; }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Sha256Digest sha256(std::string_view data) {
  thread_local ThreadHash hash;
  constexpr std::size_t kMostAtOnce = 1u << 30;  // the call takes a ULONG count
  for (std::size_t done = 0; done < data.size();) {
    std::size_t step = std::min(data.size() - done, kMostAtOnce);
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done));
    require(::BCryptHashData(hash.get(), bytes, static_cast<ULONG>(step), 0));
    done += step;
  }
  Sha256Digest digest{};
  require(::BCryptFinishHash(hash.get(), reinterpret_cast<PUCHAR>(digest.data()), digest.size(), 0));
  return digest;
}

}  // namespace zova::platform
