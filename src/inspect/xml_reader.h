// A strict XML token reader: checks well-formedness to the end of the
// document, decodes the declared character set to UTF-8 first, loads nothing
// from outside and refuses entity declarations and references to entities
// other than the five predefined ones, so no input can make it expand text.
#pragma once

#include <optional>
#include <string_view>

namespace zova::inspect {

// Receives the elements and text of a document in order. Returning false
// stops the reading, which then counts as failed.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // The element's name without prefix ("inv:DLHDon" gives "DLHDon").
  virtual bool startElement(std::string_view localName) = 0;
  virtual bool endElement() = 0;
  // Character data directly inside the innermost open element, entities
  // resolved; one element's text may come in several pieces.
  virtual bool text(std::string_view data) = 0;
};

// Reads one whole document. True when it is well-formed to its end, its
// character set is known and no event stopped the reading.
bool readXMLDocument(std::string_view bytes, XmlEvents& events);

// The encoding label of the XML declaration at the start of the document;
// nullopt when it declares none.
std::optional<std::string_view> declaredEncoding(std::string_view bytes);

}  // namespace zova::inspect
