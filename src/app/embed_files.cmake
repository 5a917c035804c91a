# Turns every file given in FILES (absolute paths inside BASE) into one C++
# source file OUTPUT that holds their bytes, for the static files the
# program serves from memory.
#   cmake -DBASE=... -DOUTPUT=... -DFILES="a;b" -P embed_files.cmake
set(entries "")
set(arrays "")
set(index 0)
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH name "${BASE}" "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr char kFile${index}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the folder ui/; do not edit.
#include \"app/embedded_files.h\"

namespace zova::app {
namespace {

${arrays}
constexpr EmbeddedFile kFiles[] = {
${entries}    {\"\", std::string_view()}};

}  // namespace

std::span<const EmbeddedFile> embeddedFiles() {
  return std::span<const EmbeddedFile>(kFiles, std::size(kFiles) - 1);
}

}  // namespace zova::app
")
# Only touch the output when it changed, so nothing rebuilds needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
