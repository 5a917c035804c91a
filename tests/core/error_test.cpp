#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace zova {
namespace {

const ErrorClass offline{"offline"};
const ErrorClass other{"other"};
const ErrorClass twin{"offline"};  // same name as offline, another class

TEST(ErrorClass, WrappedErrorKeepsItsClass) {
  Error inner("Không kết nối được", &offline);
  Error outer = Error::wrap("tải tệp: Không kết nối được", inner);
  EXPECT_TRUE(outer.is(offline));
  EXPECT_FALSE(outer.is(other));
  EXPECT_EQ(outer.cause()->text(), "Không kết nối được");
  EXPECT_FALSE(Error("x").is(offline));
}

TEST(ErrorClass, AnErrorOfAClassIsNamedAfterIt) {
  Error e(offline);
  EXPECT_EQ(e.text(), "offline");
  EXPECT_TRUE(e.is(offline));
  EXPECT_EQ(e.errorClass(), &offline);
  EXPECT_EQ(e.cause(), nullptr);
}

// is() holds for exactly one class, the error's own (or that of the error it
// wraps), and tells classes apart by identity, not by name.
TEST(ErrorClass, IsHoldsOnlyForTheErrorsOwnClass) {
  struct Case {
    const char* name;
    Error error;
    const ErrorClass* cls;  // the one class is() holds for, or null
  };
  const Case cases[] = {
      {"no class", Error("offline"), nullptr},
      {"of a class", Error(offline), &offline},
      {"own text, a class", Error("Không kết nối được", &other), &other},
      {"wrapped", Error::wrap("tải tệp", Error(offline)), &offline},
      {"wrapped twice", Error::wrap("đồng bộ", Error::wrap("tải tệp", Error(twin))), &twin},
      {"wrapped, no class", Error::wrap("tải tệp", Error("offline")), nullptr},
  };
  const ErrorClass* const classes[] = {&offline, &other, &twin};
  for (const Case& c : cases) {
    for (const ErrorClass* cls : classes) {
      EXPECT_EQ(c.error.is(*cls), cls == c.cls) << c.name << " is " << cls->name;
    }
    EXPECT_EQ(c.error.errorClass(), c.cls) << c.name;
  }
}

TEST(ErrorClass, WrapKeepsItsOwnTextAndTheChainOfCauses) {
  Error inner(offline);
  Error middle = Error::wrap("tải tệp: offline", inner);
  Error outer = Error::wrap("đồng bộ: tải tệp: offline", middle);
  EXPECT_EQ(outer.text(), "đồng bộ: tải tệp: offline");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->text(), "tải tệp: offline");
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->text(), "offline");
  EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
}

}  // namespace
}  // namespace zova
