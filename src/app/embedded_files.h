// The page's files, carried inside the program (generated from ui/ at build
// time; nothing is read from disk at run time).
#pragma once

#include <span>
#include <string_view>

namespace zova::app {

struct EmbeddedFile {
  std::string_view name;   // path inside ui/, e.g. "app.js"
  std::string_view bytes;  // the file's content
};

std::span<const EmbeddedFile> embeddedFiles();

}  // namespace zova::app
