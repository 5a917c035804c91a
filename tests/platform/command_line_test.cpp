/*
 * Pins quoteArgument's rules for one argument and commandLine's joining of a quoted program path
 * with its arguments. On Windows the joined line is split again by CommandLineToArgvW to show that
 * each argument comes back unchanged. Both tests share the quoting table through quotings().
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/wide_text.h"
#endif

namespace zova::platform {
namespace {

struct Quoting {
  const char* what;
  std::string arg;
  std::string quoted;
};

const std::vector<Quoting>& quotings() {
  // Quotes are added for empty arguments and ones holding blanks, tabs, newlines or quotes;
  // backslashes are doubled only before a quote or at the end of a quoted argument, and shell
  // characters stay as they are.
  static const std::vector<Quoting> cases = {
      {"plain", "plain", "plain"},
      {"address", "--app=http://127.0.0.1:4321/#ABC", "--app=http://127.0.0.1:4321/#ABC"},
      {"empty", "", R"("")"},
      {"blank inside", "a b", R"("a b")"},
      {"tab and newline", "a\tb\nc", "\"a\tb\nc\""},
      {"quote", R"(say "hi")", R"("say \"hi\"")"},
      {"lone quote", R"(")", R"("\"")"},
      {"backslashes alone stay", R"(a\b\\c)", R"(a\b\\c)"},
      {"backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
      {"two backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
      {"trailing backslash in quotes", R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {"trailing backslash unquoted", R"(C:\dir\)", R"(C:\dir\)"},
      {"Vietnamese", "Hóa Đơn", "\"Hóa Đơn\""},
      {"shell characters are plain", "a&b|c<d>e^f%g%", "a&b|c<d>e^f%g%"},
  };
  return cases;
}

TEST(QuoteArgument, FollowsTheCommandLineRules) {
  for (const Quoting& c : quotings()) EXPECT_EQ(quoteArgument(c.arg), c.quoted) << c.what;
}

TEST(CommandLine, QuotesTheProgramAndEachArgument) {
  // The program is quoted even without blanks; nullopt comes back when the program holds a quote
  // or any string holds a NUL, which the explicit-length constructors keep inside the string.
  EXPECT_EQ(commandLine(R"(C:\Program Files\x\prog.exe)", {}), R"("C:\Program Files\x\prog.exe")");
  EXPECT_EQ(commandLine(R"(C:\x\prog.exe)", {"a", "b c", ""}), R"("C:\x\prog.exe" a "b c" "")");
  EXPECT_EQ(commandLine(R"(C:\x\"prog".exe)", {"a"}), std::nullopt);
  EXPECT_EQ(commandLine(R"(C:\x\prog.exe)", {"a", std::string("b\0c", 3)}), std::nullopt);
  EXPECT_EQ(commandLine(std::string("C:\\x\0.exe", 9), {}), std::nullopt);
}

#if defined(_WIN32)
// The system's own splitting gives back every argument exactly.
TEST(CommandLine, SplitsBackIntoTheSameArgumentsOnWindows) {
  std::vector<std::string> args;
  for (const Quoting& c : quotings()) args.push_back(c.arg);
  auto line = commandLine(R"(C:\Program Files\x\prog.exe)", args);
  ASSERT_TRUE(line);
  int count = 0;
  // CommandLineToArgvW returns one block that LocalFree releases.
  wchar_t** split = ::CommandLineToArgvW(wideText(*line).c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
  EXPECT_EQ(utf8Text(split[0]), R"(C:\Program Files\x\prog.exe)");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(utf8Text(split[i + 1]), args[i]) << quotings()[i].what;
  ::LocalFree(split);
}
#endif

}  // namespace
}  // namespace zova::platform
