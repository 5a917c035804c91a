// The command line of a Windows program. Windows hands a program one line
// of text, which the program splits into its arguments (the C runtime and
// CommandLineToArgvW follow the same rules); these build a line that splits
// back into exactly the arguments given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zova::platform {

// `arg` as one argument of a command line: unchanged when it has no blank
// and no double quote, else in double quotes with its quotes and the
// backslashes before them escaped.
std::string quoteArgument(std::string_view arg);

// The whole line: the program in double quotes, then each argument quoted.
// nullopt when the line cannot carry them: a program name with a double
// quote (no Windows path has one) or a NUL character anywhere.
std::optional<std::string> commandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace zova::platform
