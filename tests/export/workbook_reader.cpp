/*
 * Reads workbook bytes for tests by writing each to a scratch file, running read_workbook.py over
 * all of them in one python3 process, and parsing the JSON it prints. The output must be an array
 * with one object per file, in argument order, and factsFrom turns each object into WorkbookFacts.
 * The scratch files live until readWorkbooks returns, so they are removed whether reading succeeds
 * or fails.
 */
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

// An absent or non-number value gives 0, and from_chars leaves d at 0 when the text does not
// parse.
double numberOf(const Value* v) {
  if (v == nullptr || v->type() != Type::Number) return 0;
  double d = 0;
  std::from_chars(v->text().data(), v->text().data() + v->text().size(), d);
  return d;
}

// The value goes to text or to number by its JSON type; any other type, or no v at all, leaves
// both unset.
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

// sheets, rows, header and widths must be present, since their find results are used without a
// check; pane is filled only when it is an object.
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
  // Each width is an array of three numbers: the first two are read as ints and the third is kept
  // as a double.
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
  // The template ends in six X's and then ".xlsx"; the 5 passed to mkstemps is that suffix's
  // length, so the suffix survives. A failure leaves path_ empty, which readWorkbooks reports.
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zova-export-XXXXXX.xlsx";
    int fd = ::mkstemps(path_.data(), 5);
    // Only the name is needed here, because readWorkbooks opens the file again to write it.
    if (fd >= 0) ::close(fd);
    else path_.clear();
  }
  ~ScratchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // The class cannot be copied, so no two objects remove the same file; readWorkbooks builds its
  // vector by size, which default-constructs each file.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Paths are single-quoted for the shell; the whole output is read to end of file, and a nonzero
// pclose status fails the run.
Result<std::string> runReader(const std::vector<ScratchFile>& files) {
  std::string command = "/usr/bin/python3 '" ZOVA_EXPORT_TEST_DIR "/read_workbook.py'";
  for (const ScratchFile& file : files) command += " '" + file.path() + "'";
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

Result<std::vector<WorkbookFacts>> readWorkbooks(const std::vector<std::string>& workbooks) {
  std::vector<ScratchFile> files(workbooks.size());
  for (std::size_t i = 0; i < workbooks.size(); ++i) {
    if (files[i].path().empty()) return fail("cannot make a scratch file");
    std::ofstream out(files[i].path(), std::ios::binary);
    out.write(workbooks[i].data(), static_cast<std::streamsize>(workbooks[i].size()));
    if (!out) return fail("cannot write the scratch file");
  }
  auto printed = runReader(files);
  if (!printed) return fail(printed.error());
  auto parsed = json::parse(*printed);
  // The counts must match so that facts[i] belongs to workbooks[i].
  if (!parsed || !parsed->isArray() || parsed->items().size() != workbooks.size()) {
    return fail("unexpected reader output: " + *printed);
  }
  std::vector<WorkbookFacts> facts;
  for (const Value& v : parsed->items()) facts.push_back(factsFrom(v));
  return facts;
}

Result<WorkbookFacts> readWorkbook(const std::string& bytes) {
  auto facts = readWorkbooks({bytes});
  if (!facts) return fail(facts.error());
  return std::move(facts->front());
}

}  // namespace zova::testing
