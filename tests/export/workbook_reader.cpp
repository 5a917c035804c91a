#include "workbook_reader.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "core/json.h"

namespace zova::testing {
namespace {

using json::Type;
using json::Value;

std::string textOf(const Value* v) {
  return v != nullptr && v->type() == Type::String ? v->text() : std::string();
}

double numberOf(const Value* v) {
  if (v == nullptr || v->type() != Type::Number) return 0;
  double d = 0;
  std::from_chars(v->text().data(), v->text().data() + v->text().size(), d);
  return d;
}

CellFact cellFrom(const Value& v) {
  CellFact c;
  c.exists = v.find("exists") != nullptr && v.find("exists")->asBool();
  c.type = textOf(v.find("t"));
  c.styled = v.find("styled") != nullptr && v.find("styled")->asBool();
  c.numberFormat = textOf(v.find("format"));
  const Value* value = v.find("v");
  if (value != nullptr && value->type() == Type::String) c.text = value->text();
  if (value != nullptr && value->type() == Type::Number) c.number = numberOf(value);
  return c;
}

WorkbookFacts factsFrom(const Value& root) {
  WorkbookFacts f;
  for (const Value& s : root.find("sheets")->items()) f.sheets.push_back(s.text());
  f.maxRow = static_cast<int>(numberOf(root.find("maxRow")));
  for (const Value& row : root.find("rows")->items()) {
    auto& cells = f.rows.emplace_back();
    for (const Value& c : row.items()) cells.push_back(cellFrom(c));
  }
  for (const Value& h : root.find("header")->items()) {
    f.header.push_back({h.find("bold")->asBool(), textOf(h.find("fontColor")),
                        textOf(h.find("fillType")), textOf(h.find("fillColor"))});
  }
  for (const Value& w : root.find("widths")->items()) {
    f.widths.push_back({static_cast<int>(numberOf(&w.items().at(0))),
                        static_cast<int>(numberOf(&w.items().at(1))), numberOf(&w.items().at(2))});
  }
  f.freeze = textOf(root.find("freeze"));
  if (const Value* p = root.find("pane"); p != nullptr && p->isObject()) {
    f.pane = PaneFact{numberOf(p->find("xSplit")), numberOf(p->find("ySplit")),
                      textOf(p->find("topLeftCell")), textOf(p->find("activePane")),
                      textOf(p->find("state"))};
  }
  f.autoFilter = textOf(root.find("autoFilter"));
  return f;
}

// A scratch file for the reader, removed when the reading is done.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zova-export-XXXXXX.xlsx";
    int fd = ::mkstemps(path_.data(), 5);
    if (fd >= 0) ::close(fd);
    else path_.clear();
  }
  ~ScratchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Result<std::string> runReader(const std::string& path) {
  std::string command = "/usr/bin/python3 '" ZOVA_EXPORT_TEST_DIR "/read_workbook.py' '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return fail("cannot start the workbook reader");
  std::string out;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = ::pclose(pipe);
  if (status != 0) return fail("the workbook reader failed with status " + std::to_string(status));
  return out;
}

}  // namespace

Result<WorkbookFacts> readWorkbook(const std::string& bytes) {
  ScratchFile file;
  if (file.path().empty()) return fail("cannot make a scratch file");
  {
    std::ofstream out(file.path(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail("cannot write the scratch file");
  }
  auto printed = runReader(file.path());
  if (!printed) return fail(printed.error());
  auto parsed = json::parse(*printed);
  if (!parsed) return fail("reader output is not JSON: " + parsed.error().text());
  return factsFrom(*parsed);
}

}  // namespace zova::testing
