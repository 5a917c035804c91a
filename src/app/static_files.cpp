/*
 * Serves the page's embedded files. The request path is mapped to an embedded file name, the file
 * is looked up by exact name, and the answer carries its bytes and a content type chosen from the
 * name's suffix, or a plain-text 404.
 */
#include "app/static_files.h"

#include <string>
#include <string_view>

#include "app/embedded_files.h"

namespace zova::app {
namespace {

constexpr std::string_view kIndex = "index.html";

struct TypeByExtension {
  std::string_view extension;
  const char* type;
};

// Entries are checked in order and the first matching suffix wins; a name with no listed suffix
// gets application/octet-stream.
constexpr TypeByExtension kTypes[] = {{".html", "text/html; charset=utf-8"},
                                      {".css", "text/css; charset=utf-8"},
                                      {".js", "text/javascript; charset=utf-8"},
                                      {".json", "application/json"},
                                      {".svg", "image/svg+xml"},
                                      {".png", "image/png"},
                                      {".ico", "image/vnd.microsoft.icon"},
                                      {".txt", "text/plain; charset=utf-8"}};

const char* contentTypeOf(std::string_view name) {
  for (const auto& t : kTypes) {
    if (name.ends_with(t.extension)) return t.type;
  }
  return "application/octet-stream";
}

const EmbeddedFile* findFile(std::string_view name) {
  for (const auto& f : embeddedFiles()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void notFound(http::HttpResponse& res) {
  res.status = 404;
  res.setContent("404 page not found\n", "text/plain; charset=utf-8");
}

}  // namespace

void serveStatic(const http::HttpRequest& req, http::HttpResponse& res) {
  const std::string& path = req.path;
  // Redirecting "/index.html" to "./" keeps a single address for the index page.
  if (path == "/" + std::string(kIndex)) {
    res.status = 301;
    res.headers.set("Location", "./");
    return;
  }
  // "/" maps to index.html and "/app.js" to app.js. A path without a leading slash skips findFile
  // and gets 404.
  std::string_view name = path == "/" ? kIndex : std::string_view(path).substr(1);
  const EmbeddedFile* file = path.starts_with('/') ? findFile(name) : nullptr;
  if (file == nullptr) {
    notFound(res);
    return;
  }
  res.status = 200;
  res.setContent(std::string(file->bytes.data(), file->bytes.size()), contentTypeOf(file->name));
}

}  // namespace zova::app
