/*
 * Builds a fresh page token by mapping secure random bytes onto a 32-character alphabet. It
 * compares offered tokens against it without an early exit.
 */
#include "app/page_token.h"

#include <array>
#include <cstddef>

#include "platform/secure_random.h"

namespace zova::app {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t kTokenLength = 26;

}  // namespace

Result<std::string> newPageToken() {
  std::array<std::byte, kTokenLength> random{};
  if (auto st = platform::fillSecureRandom(random); !st) return fail(st.error());
  std::string token;
  token.reserve(kTokenLength);
  // 256 is a multiple of 32, so the low five bits of each byte are uniform.
  for (std::byte b : random) token.push_back(kAlphabet[std::to_integer<unsigned>(b) & 31u]);
  return token;
}

bool tokenMatches(std::string_view offered, std::string_view token) {
  // An empty token never matches, so an unset token cannot be met by an empty offer.
  if (offered.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Differences are OR-ed together rather than returning at the first mismatch, so every byte is
    // always visited.
    difference |= static_cast<unsigned char>(offered[i] ^ token[i]);
  }
  return difference == 0;
}

}  // namespace zova::app
