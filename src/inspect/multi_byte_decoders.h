// Decoders of the WHATWG legacy multi-byte encodings into UTF-8. Each follows
// its decoder in the Encoding Standard step by step: an error writes one
// U+FFFD, and the bytes that decoder puts back are read again.
#pragma once

#include <string>
#include <string_view>

namespace zova::inspect {

std::string decodeGB18030(std::string_view bytes);  // also gbk: one decoder for both
std::string decodeBig5(std::string_view bytes);
std::string decodeEUCJP(std::string_view bytes);
std::string decodeISO2022JP(std::string_view bytes);
std::string decodeShiftJIS(std::string_view bytes);
std::string decodeEUCKR(std::string_view bytes);

}  // namespace zova::inspect
