/*
 * Header storage and response text for an HTTP/1.1 server. HttpHeaders keeps fields in a vector in
 * insertion order and looks them up by ASCII case-blind name. setContent sets the body and
 * Content-Type together, and answerHead writes the status line and headers, computing
 * Content-Length itself. decodePath drops the query and percent-decodes the request target.
 */
#include "http/http_message.h"

#include <algorithm>

namespace zova::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
  // std::ranges::equal gives false when the lengths differ. Only A–Z are folded, so non-ASCII
  // bytes must match exactly.
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view HttpHeaders::get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    // The first match in insertion order wins. An absent name returns an empty view, the same as a
    // field with an empty value, so callers use has to tell the two apart.
    if (equalNoCase(key, name)) return value;
  }
  return {};
}

bool HttpHeaders::has(std::string_view name) const { return count(name) > 0; }

std::size_t HttpHeaders::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(fields_, [&](const auto& field) { return equalNoCase(field.first, name); }));
}

// add keeps duplicates, so one name can appear several times and count reports how many.
void HttpHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::set(std::string_view name, std::string value) {
  // remove drops every field of that name, whatever its case, and the new field then goes at the
  // end of the list.
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& field) { return equalNoCase(field.first, name); });
}

void HttpResponse::setContent(std::string bytes, std::string_view contentType) {
  body = std::move(bytes);
  headers.set("Content-Type", std::string(contentType));
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any status not listed shows "Unknown" in the status line.
    default: return "Unknown";
  }
}

std::string answerHead(const HttpResponse& res, bool closing) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(reasonPhrase(res.status)) + "\r\n";
  for (const auto& [name, value] : res.headers.fields()) {
    // Caller-set Content-Length and Connection fields are skipped, so the body size and the
    // closing flag below are their only source and a head never carries two lengths.
    if (equalNoCase(name, "Content-Length") || equalNoCase(name, "Connection")) continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  if (closing) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

std::string decodePath(std::string_view target) {
  // Without a '?', find returns npos, and substr(0, npos) keeps the whole target.
  std::string_view raw = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A '%' needs two hex digits after it, or it is copied as it is ("%2", "%zz"). "a%2Fb" decodes
    // to "a/b".
    if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
      i += 2;
    } else {
      path.push_back(raw[i]);
    }
  }
  return path;
}

}  // namespace zova::http
