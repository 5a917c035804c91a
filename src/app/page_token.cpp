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

}  // namespace zova::app
