// Value rules for the generic records the server answers with. Their numbers
// arrive as the exact text the server wrote.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zova::remote {

// A number's text as sent; a text without surrounding white space; else "".
// A null pointer (an absent member) gives "".
std::string str(const json::Value* v);

// A number, or a text without surrounding white space, that is an optional
// sign and decimal digits gives that integer; anything else gives 0.
std::int64_t num(const json::Value* v);

// A many-to-one member (a list of id and display name): num of its first
// element; anything else gives 0.
std::int64_t relation(const json::Value* v);

// str(v) when it is a plain decimal number (optional sign, digits, optional
// fraction and exponent) that fits a double, kept exactly as sent; else "".
std::string amount(const json::Value* v);

// The first text that is not empty, else "".
std::string first(std::initializer_list<std::string> texts);

}  // namespace zova::remote
