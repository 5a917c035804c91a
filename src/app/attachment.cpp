/*
 * Quotes a download's file name for the Content-Disposition header and fills a status-200 response
 * with the given bytes and content type.
 */
#include "app/attachment.h"

#include <cstdio>

namespace zova::app {

std::string quoteFileName(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Other control bytes and DEL become \xNN, so byte 0x1b gives \x1b; bytes 0x80 and above
        // pass through unchanged, so UTF-8 names keep their bytes.
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          // Five bytes hold the four characters plus the terminator.
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

Status attachment(http::HttpResponse& res, std::string bytes, std::string_view fileName, std::string_view contentType) {
  res.headers.set("Content-Disposition", "attachment; filename=" + quoteFileName(fileName));
  res.status = 200;
  res.setContent(std::move(bytes), contentType);
  return {};
}

}  // namespace zova::app
