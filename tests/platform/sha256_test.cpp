/*
 * Checks sha256 against the standard test vectors, compared as lowercase hex from a local helper.
 * The vectors are run twice in one thread, and also from four threads at once.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zova::platform {
namespace {

std::string hex(const Sha256Digest& digest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::byte b : digest) {
    // The high nibble comes first, so the byte 0xab becomes "ab", matching the digest strings.
    out.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
    out.push_back(digits[std::to_integer<unsigned>(b) & 15]);
  }
  return out;
}

struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

// The published test vectors of SHA-256.
const std::vector<Vector>& standardVectors() {
  // Built once, on the first call. Initialisation of a function-local static is thread-safe, so
  // the threads below may call this together.
  static const std::vector<Vector> vectors = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return vectors;
}

// Each digest is taken twice, the vectors in turn, so a state carried over
// from the previous digest shows.
TEST(Sha256, GivesTheStandardDigestsCallAfterCall) {
  for (int round = 0; round < 2; ++round) {
    for (const Vector& v : standardVectors())
      EXPECT_EQ(hex(sha256(v.input)), v.digest) << v.name << ", round " << round;
  }
}

TEST(Sha256, ThreadsDigestAtTheSameTimeWithoutMixing) {
  std::vector<int> wrong(4, 0);
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        // Only the first three vectors are used, leaving out the million-byte one. Thread t starts
        // at vector t mod 3, so the threads hash different inputs at the same moment.
        const Vector& v = standardVectors()[(t + static_cast<std::size_t>(i)) % 3];
        if (hex(sha256(v.input)) != v.digest) ++wrong[t];
      }
    });
  }
  // Clearing the vector joins every jthread, so all counts are final before they are checked.
  threads.clear();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zova::platform
