// The window file's text: what a second start takes from it, and the many
// ways a damaged or planted file is refused.
#include "app/handover.h"

#include <gtest/gtest.h>

#include <string>

namespace zova::app {
namespace {

const std::string kToken = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26, letters only
// This token holds the digits 2 to 7, which the parser accepts, while the tokens with 1 or 8 below
// are refused.
const std::string kDigitsToken = "A234567BCDEFGHIJKLMNOPQRS7";

TEST(WindowFile, ReadsBackWhatTheRunningCopyWrites) {
  // Ports 1 and 65535 are the two ends of the range the parser accepts; the cases below refuse 0
  // and 65536.
  for (const auto& [host, port, token] : {std::tuple{"127.0.0.1:1", 1, kToken},
                                          std::tuple{"127.0.0.1:47843", 47843, kDigitsToken},
                                          std::tuple{"127.0.0.1:65535", 65535, kToken}}) {
    // windowFileText builds the text the running copy writes; parsing it must give back the host,
    // its port as a number and the token.
    auto parsed = parseWindowFile(windowFileText(host, token));
    ASSERT_TRUE(parsed) << host;
    EXPECT_EQ(*parsed, (WindowAddress{host, port, token}));
  }
}

TEST(WindowFile, RefusesAnythingButExactlyTheAddressAndTheToken) {
  const std::string good = "127.0.0.1:8080\n" + kToken + "\n";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each case changes one thing in `good`; the last adds kMaxWindowFileBytes line ends, so it is
  // longer than that limit whatever its value.
  const Case cases[] = {
      {"empty", ""},
      {"no final line end", "127.0.0.1:8080\n" + kToken},
      {"Windows line ends", "127.0.0.1:8080\r\n" + kToken + "\r\n"},
      {"extra line", good + "x\n"},
      {"extra empty line", good + "\n"},
      {"token first", kToken + "\n127.0.0.1:8080\n"},
      {"a field after the token", "127.0.0.1:8080\n" + kToken + " x\n"},
      {"space before the address", " 127.0.0.1:8080\n" + kToken + "\n"},
      {"port 0", "127.0.0.1:0\n" + kToken + "\n"},
      {"port 65536", "127.0.0.1:65536\n" + kToken + "\n"},
      {"port of six digits", "127.0.0.1:100000\n" + kToken + "\n"},
      {"leading zero", "127.0.0.1:08080\n" + kToken + "\n"},
      {"signed port", "127.0.0.1:+8080\n" + kToken + "\n"},
      {"no port", "127.0.0.1:\n" + kToken + "\n"},
      {"no colon", "127.0.0.1\n" + kToken + "\n"},
      {"another host", "127.0.0.2:8080\n" + kToken + "\n"},
      {"a name", "localhost:8080\n" + kToken + "\n"},
      {"IPv6", "[::1]:8080\n" + kToken + "\n"},
      {"another spelling of loopback", "127.1:8080\n" + kToken + "\n"},
      {"a path after the port", "127.0.0.1:8080/x\n" + kToken + "\n"},
      {"token too short", "127.0.0.1:8080\n" + kToken.substr(1) + "\n"},
      {"token too long", "127.0.0.1:8080\n" + kToken + "A\n"},
      {"lower case token", "127.0.0.1:8080\nabcdefghijklmnopqrstuvwxyz\n"},
      {"token with 1", "127.0.0.1:8080\n1" + kToken.substr(1) + "\n"},
      {"token with 8", "127.0.0.1:8080\n8" + kToken.substr(1) + "\n"},
      {"non-ASCII token", "127.0.0.1:8080\n\xC3\x84" + kToken.substr(2) + "\n"},
      {"NUL in the token", "127.0.0.1:8080\n" + std::string(1, '\0') + kToken.substr(1) + "\n"},
      {"non-ASCII digit", "127.0.0.1:\xD9\xA1\n" + kToken + "\n"},
      {"longer than the file may be", good + std::string(kMaxWindowFileBytes, '\n')},
  };
  // Checking that `good` itself parses makes sure each refusal below comes from that case's own
  // change.
  ASSERT_TRUE(parseWindowFile(good)) << "the base of the cases must be good";
  for (const auto& c : cases) EXPECT_FALSE(parseWindowFile(c.text)) << c.what;
}

}  // namespace
}  // namespace zova::app
