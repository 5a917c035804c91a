#include "platform/command_line.h"

namespace zova::platform {

std::string quoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  // Inside quotes, backslashes are literal unless a double quote follows
  // them: then 2n backslashes give n, and 2n+1 give n and a literal quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  // The closing quote follows: the trailing backslashes are doubled.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::optional<std::string> commandLine(std::string_view program, const std::vector<std::string>& args) {
  // The program name is split by simpler rules: everything up to the next
  // double quote, with no escapes.
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) return std::nullopt;
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::nullopt;
    line.push_back(' ');
    line += quoteArgument(arg);
  }
  return line;
}

}  // namespace zova::platform
