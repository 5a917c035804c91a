// Character sets of invoice XML documents: the labels the WHATWG Encoding
// Standard defines and decoding of their encodings into UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zova::inspect {

// The encoding a label names ("latin1" and "iso-8859-1" both give
// "windows-1252"), with ASCII white space around the label ignored and ASCII
// letters compared without case. Empty when the label names no encoding.
std::string_view encodingForLabel(std::string_view label);

// Decodes bytes of an encoding named by encodingForLabel into UTF-8. Bytes
// that do not decode become U+FFFD. Nullopt for the "replacement" encoding,
// which decodes nothing, and when no decoder is available for the encoding.
std::optional<std::string> decodeToUTF8(std::string_view bytes, std::string_view encoding);

}  // namespace zova::inspect
