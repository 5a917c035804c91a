/*
 * Finds the encoding named in the XML declaration, decodes the document to UTF-8 when it is
 * another charset, and feeds the UTF-8 text to an expat parser. The expat callbacks strip element
 * prefixes and forward elements and text to the caller's XmlEvents. A false answer from XmlEvents,
 * any entity declaration or a skipped entity stops the parser. External entities are refused. A
 * reading counts as successful only when expat accepts the whole text and nothing stopped it.
 */
#include "inspect/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "inspect/charset.h"

namespace zova::inspect {
namespace {

// 1 MiB per XML_Parse call keeps each length far below INT_MAX, whatever the document's size.
constexpr std::size_t kChunk = 1 << 20;  // expat takes int lengths; feed in pieces

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Shared state of one reading, reached from expat's callbacks.
struct Reading {
  // The parser stays owned by the Parser unique_ptr in parseUTF8, and this Reading lives on that
  // function's stack for the whole parse.
  XML_Parser parser;
  XmlEvents& events;
  // The flag makes stop() call XML_StopParser at most once and makes every later callback return
  // at once.
  bool stopped = false;

  void stop() {
    if (!stopped) XML_StopParser(parser, XML_FALSE);
    stopped = true;
  }
};

Reading& readingOf(void* data) { return *static_cast<Reading*>(data); }

// The parser is created without namespace processing, so name keeps its prefix; everything up to
// the last colon is cut.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  Reading& r = readingOf(data);
  if (r.stopped) return;
  std::string_view qualified(name);
  std::size_t colon = qualified.rfind(':');
  if (colon != std::string_view::npos) qualified.remove_prefix(colon + 1);
  if (!r.events.startElement(qualified)) r.stop();
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  Reading& r = readingOf(data);
  if (!r.stopped && !r.events.endElement()) r.stop();
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  Reading& r = readingOf(data);
  if (!r.stopped && !r.events.text(std::string_view(s, static_cast<std::size_t>(len)))) r.stop();
}

// Any entity declaration ends the reading: nothing is ever expanded.
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  readingOf(data).stop();
}

// A reference to an entity the parser could not see declared (one from an
// external subset it never loads) is an error here, not something to skip.
void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) { readingOf(data).stop(); }

// Returning an error here makes XML_Parse fail, so a document that names an external entity is
// never read.
int XMLCALL refuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

bool parseUTF8(std::string_view text, XmlEvents& events) {
  // Decoding has already happened, so the parser is told the text is UTF-8
  // whatever the declaration says.
  Parser parser(XML_ParserCreate("UTF-8"));
  if (!parser) return false;
  Reading reading{parser.get(), events};
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
  XML_SetExternalEntityRefHandler(parser.get(), refuseExternalEntity);
  // Parameter entities are never parsed, so an external DTD subset is never loaded.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  do {
    std::size_t n = std::min(text.size(), kChunk);
    // The final chunk is passed with isFinal set; empty text still makes one final call, so the
    // parser always checks the document's end.
    bool last = n == text.size();
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(n), last) != XML_STATUS_OK) return false;
    text.remove_prefix(n);
  } while (!text.empty());
  // A stopped reading counts as failed whatever XML_Parse returned.
  return !reading.stopped;
}

}  // namespace

std::optional<std::string_view> declaredEncoding(std::string_view bytes) {
  // A UTF-8 byte order mark before the declaration is skipped.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The declaration must start the document and "<?xml" must be followed by whitespace, so
  // "<?xml-stylesheet" is not a declaration.
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !xmlSpace(bytes[5])) return std::nullopt;
  std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  // For example, `<?xml version="1.0" encoding='Shift_JIS'?>` leaves ` version="1.0"
  // encoding='Shift_JIS'`; the first pass skips version and the second returns Shift_JIS as a view
  // into bytes.
  std::string_view rest = bytes.substr(5, end - 5);
  // Pseudo-attributes: name = "value" or name = 'value'.
  auto skipSpace = [&] {
    while (!rest.empty() && xmlSpace(rest.front())) rest.remove_prefix(1);
  };
  for (;;) {
    skipSpace();
    std::size_t nameLen = 0;
    while (nameLen < rest.size() && !xmlSpace(rest[nameLen]) && rest[nameLen] != '=') ++nameLen;
    // When the attributes run out without an encoding, only spaces or nothing remain, so the name
    // is empty and the answer is nullopt.
    if (nameLen == 0) return std::nullopt;
    std::string_view name = rest.substr(0, nameLen);
    rest.remove_prefix(nameLen);
    skipSpace();
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    skipSpace();
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
    char quote = rest.front();
    rest.remove_prefix(1);
    std::size_t close = rest.find(quote);
    if (close == std::string_view::npos) return std::nullopt;
    if (name == "encoding") return rest.substr(0, close);
    rest.remove_prefix(close + 1);
  }
}

bool readXMLDocument(std::string_view bytes, XmlEvents& events) {
  std::optional<std::string_view> label = declaredEncoding(bytes);
  // A document without a declaration is parsed as UTF-8.
  if (!label) return parseUTF8(bytes, events);
  std::string_view encoding = encodingForLabel(*label);
  // An unrecognised label ends the reading.
  if (encoding.empty()) return false;
  if (encoding == "utf-8") return parseUTF8(bytes, events);
  std::optional<std::string> text = decodeToUTF8(bytes, encoding);
  // The decoded text still holds its original declaration; the parser ignores it because it was
  // created for UTF-8.
  return text && parseUTF8(*text, events);
}

}  // namespace zova::inspect
