/*
 * Checks BoundedLog through the files it writes: rotation into a ".1" file so that each file stays
 * within the cap while the newest lines survive and the oldest are dropped, and the form of one
 * appended line, a UTC timestamp, a blank and the message with controls replaced and its length
 * limited.
 */
#include "platform/bounded_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::readFile;
using testing::ScratchFolder;

TEST(BoundedLog, KeepsTheNewestLinesWithinTwiceTheCap) {
  ScratchFolder dir;
  const auto file = dir / "log";
  auto older = file;
  older += ".1";
  BoundedLog log(file, 200);
  // Forty lines of roughly fifty bytes each, timestamp included, far exceed the 400 bytes two
  // files can hold.
  for (int i = 0; i < 40; ++i) log.append("refused: another user, line " + std::to_string(i));
  auto now = readFile(file), before = readFile(older);
  ASSERT_TRUE(now && before);
  EXPECT_LE(now->size(), 200u);
  EXPECT_LE(before->size(), 200u);
  EXPECT_NE(now->find("line 39\n"), std::string::npos) << *now;
  EXPECT_EQ(now->find("line 0\n"), std::string::npos);
  EXPECT_EQ(before->find("line 0\n"), std::string::npos) << "the oldest lines are dropped";
  // The file before ends with the line just before the current file's first.
  std::smatch first;
  ASSERT_TRUE(std::regex_search(*now, first, std::regex(R"(line (\d+)\n)")));
  const std::string previous = "line " + std::to_string(std::stoi(first[1].str()) - 1) + "\n";
  EXPECT_TRUE(before->ends_with(previous)) << *before;
}

TEST(BoundedLog, WritesOneTimedLineForWhateverItIsGiven) {
  const struct {
    const char* what;
    std::string given;
    std::string written;
  } cases[] = {
      {"plain", "OpenProcess: error 5 (process 4242)", "OpenProcess: error 5 (process 4242)"},
      {"line breaks and controls",
       "a\nb\r\x01"
       "c",
       "a?b??c"},
      {"long", std::string(1000, 'x'), std::string(300, 'x')},
  };
  // The literal is split after "\x01" so the hex escape ends there instead of taking the c; each
  // control byte becomes '?' and a long message is cut to 300 bytes.
  for (const auto& c : cases) {
    ScratchFolder dir;
    BoundedLog log(dir / "log", 4096);
    log.append(c.given);
    auto text = readFile(dir / "log");
    ASSERT_TRUE(text) << c.what;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*text, parts, std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ) ([^\n]*)\n)")))
        << c.what << ": " << *text;
    EXPECT_EQ(parts[2].str(), c.written) << c.what;
  }
}

}  // namespace
}  // namespace zova::platform
