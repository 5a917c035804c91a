/*
 * Checks that two fills of a 64-byte buffer both succeed, differ from each other and are not left
 * all zero.
 */
#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <array>

namespace zova::platform {
namespace {

TEST(SecureRandom, FillsTheWholeBufferWithFreshBytes) {
  std::array<std::byte, 64> a{}, b{};
  ASSERT_TRUE(fillSecureRandom(a).has_value());
  ASSERT_TRUE(fillSecureRandom(b).has_value());
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::byte, 64>{}));
}

}  // namespace
}  // namespace zova::platform
