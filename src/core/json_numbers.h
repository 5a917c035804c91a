// Internal to the JSON module: RapidJSON refuses numbers too large for a
// double even when it hands their text over. Such input is read again with
// every number replaced by 0 and the original texts handed back in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zova::json::detail {

struct ShieldedNumbers {
  std::string text;                  // the input with each number written as 0
  std::vector<std::string> numbers;  // the numbers' own texts, in input order
};

// Whether `s` is exactly one number of the JSON grammar.
bool isJSONNumber(std::string_view s);

// The input with its numbers (outside strings) replaced; tokens that are not
// valid numbers are kept as they are so that the parser still refuses them.
ShieldedNumbers shieldNumbers(std::string_view input);

// Hands out the original number texts in the order the parser meets them.
class NumberTexts {
 public:
  explicit NumberTexts(const ShieldedNumbers* shield) : shield_(shield) {}
  std::string_view next(std::string_view seen) {
    if (shield_ == nullptr || next_ >= shield_->numbers.size()) return seen;
    return shield_->numbers[next_++];
  }

 private:
  const ShieldedNumbers* shield_;
  std::size_t next_ = 0;
};

}  // namespace zova::json::detail
