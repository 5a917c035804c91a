/*
 * Rewrites JSON text so RapidJSON can read numbers it would refuse as too large. Outside strings,
 * each token that isJSONNumber accepts becomes a single 0, and its own text is kept, in input
 * order, for NumberTexts to hand back.
 */
#include "core/json_numbers.h"

namespace zova::json::detail {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool numberChar(char c) { return digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

bool isJSONNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  // A leading 0 takes no more digits, so "01" stops after the 0 and then fails the final check.
  if (s[i] == '0') {
    ++i;
  } else if (digit(s[i])) {
    while (i < s.size() && digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !digit(s[i])) return false;
    while (i < s.size() && digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !digit(s[i])) return false;
    while (i < s.size() && digit(s[i])) ++i;
  }
  return i == s.size();
}

ShieldedNumbers shieldNumbers(std::string_view input) {
  ShieldedNumbers out;
  out.text.reserve(input.size());
  bool inString = false;
  std::size_t i = 0;
  while (i < input.size()) {
    char c = input[i];
    if (inString) {
      out.text.push_back(c);
      // An escaped character is copied together with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < input.size()) {
        out.text.push_back(input[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '-' || digit(c)) {
      // A token spans every character a number can hold, for example all of "1-2". That token is
      // not valid, so it is copied as it is for the parser to refuse.
      std::size_t end = i;
      while (end < input.size() && numberChar(input[end])) ++end;
      std::string_view token = input.substr(i, end - i);
      if (isJSONNumber(token)) {
        out.text.push_back('0');
        out.numbers.emplace_back(token);
      } else {
        out.text.append(token);
      }
      i = end;
      continue;
    }
    out.text.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace zova::json::detail
