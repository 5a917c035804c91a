// The fake accounting server of a test program and the accounting user that
// the shared fixtures sign in as.
#pragma once

#include "fakeserver/fake_server.h"

namespace zova::testing {

// The fake server of this test program, started on first use; throws when
// it cannot start.
fake::FakeServer& fakeServer();

// The accounting user's login as the server stores it, and as a user types
// it (other case, blanks around); the server matches them. The password has
// characters that JSON and HTML escape.
inline constexpr const char* kServerLogin = "Nguyễn.An";
inline constexpr const char* kUser = "  nguyễn.an ";
inline constexpr const char* kPassword = "mật khẩu <&> \xE2\x80\xA8";

}  // namespace zova::testing
