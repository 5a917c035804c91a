#include "remote/values.h"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace zova::remote {

std::string str(const json::Value* v) {
  if (!v) return {};
  if (v->type() == json::Type::Number) return v->text();
  if (v->type() == json::Type::String) return std::string(trimSpace(v->text()));
  return {};
}

std::int64_t num(const json::Value* v) {
  if (!v || (v->type() != json::Type::Number && v->type() != json::Type::String)) return 0;
  std::string_view s = v->type() == json::Type::String ? trimSpace(v->text()) : std::string_view(v->text());
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return 0;
  }
  return parseInt64(s).value_or(0);
}

std::int64_t relation(const json::Value* v) {
  if (!v || !v->isArray() || v->items().empty()) return 0;
  return num(&v->items().front());
}

namespace {

// Optional sign, digits with an optional fraction (at least one digit in
// all), optional exponent.
bool plainDecimal(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t count = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The decimal exponent of the leading significant digit of a plain decimal
// number (123.4 gives 2, 0.05 gives -2); only its sign matters here, so an
// exponent too large to hold saturates.
long long leadingExponent(std::string_view s) {
  if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
  std::size_t expAt = std::min(s.find_first_of("eE"), s.size());
  std::string_view mantissa = s.substr(0, expAt);
  long long exponent = 0;
  if (expAt < s.size()) {
    std::string_view e = s.substr(expAt + 1);
    bool negative = e.starts_with('-');
    if (e.starts_with('+') || negative) e.remove_prefix(1);
    if (std::from_chars(e.data(), e.data() + e.size(), exponent).ec != std::errc()) exponent = 1LL << 40;
    if (negative) exponent = -exponent;
  }
  std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return -(1LL << 41);  // zero
  long long point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
  long long at = static_cast<long long>(lead);
  return (at < point ? point - at - 1 : point - at) + exponent;
}

// Whether a plain decimal number is too large for a double (underflow to
// zero is fine).
bool overflowsDouble(std::string_view s) {
  double d = 0;
  std::string_view digits = s.starts_with('+') ? s.substr(1) : s;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec == std::errc()) return !std::isfinite(d);
  return leadingExponent(s) > 0;
}

}  // namespace

std::string amount(const json::Value* v) {
  std::string s = str(v);
  if (s.empty() || !plainDecimal(s) || overflowsDouble(s)) return {};
  return s;
}

std::string first(std::initializer_list<std::string> texts) {
  for (const auto& t : texts)
    if (!t.empty()) return t;
  return {};
}

}  // namespace zova::remote
