# Turns the page's files into one C++ source file OUTPUT that holds their
# bytes, for the static files the program serves from memory: every file of
# FILES (absolute paths inside BASE) as it is, and the parts of PARTS joined
# in the order of their names into one file named JOINED.
#   cmake -DBASE=... -DOUTPUT=... -DFILES="a;b" -DJOINED=app.js -DPARTS="p;q" -P embed_files.cmake
set(entries "")
set(arrays "")
set(index 0)

# Adds one embedded file: its name and its bytes as hexadecimal digits.
function(embed name hex)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr char kFile${index}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
  set(arrays "${arrays}" PARENT_SCOPE)
  set(entries "${entries}" PARENT_SCOPE)
  set(index ${index} PARENT_SCOPE)
endfunction()

foreach(file IN LISTS FILES)
  file(RELATIVE_PATH name "${BASE}" "${file}")
  file(READ "${file}" hex HEX)
  embed("${name}" "${hex}")
endforeach()

# The parts share one folder, so sorting their paths sorts their names.
list(SORT PARTS)
set(joined "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" hex HEX)
  string(APPEND joined "${hex}")
endforeach()
embed("${JOINED}" "${joined}")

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
