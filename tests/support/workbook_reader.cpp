/*
 * Reads workbooks with a separate Python program and turns its JSON output into WorkbookFacts.
 * readWorkbooks writes each workbook into a host scratch folder and runs the reader once with all
 * their paths. It expects back a JSON array with one object per workbook, in the same order.
 * factsFrom and cellFrom map each object's keys onto the fact structs, and readWorkbook is the
 * single-workbook case.
 */
#include "support/workbook_reader.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "support/host_program.h"

namespace zova::testing {
namespace {

using json::Type;
using json::Value;

// A missing or non-string value reads as empty text, so a key the reader sent as null reads as "".
std::string textOf(const Value* v) { return v != nullptr && v->type() == Type::String ? v->text() : std::string(); }

double numberOf(const Value* v) {
  if (v == nullptr || v->type() != Type::Number) return 0;
  double d = 0;
  // The number is parsed from its text as written, and d stays 0 if parsing fails.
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
  // At most one of text and number is set, following the JSON type of "v". A null or missing value
  // leaves both empty.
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
    f.header.push_back({h.find("bold")->asBool(), textOf(h.find("fontColor")), textOf(h.find("fillType")),
                        textOf(h.find("fillColor"))});
  }
  for (const Value& w : root.find("widths")->items()) {
    // Each width is a three-item array of first column, last column and width. For example, [1, 3,
    // 15.5] gives {1, 3, 15.5}.
    f.widths.push_back({static_cast<int>(numberOf(&w.items().at(0))), static_cast<int>(numberOf(&w.items().at(1))),
                        numberOf(&w.items().at(2))});
  }
  f.freeze = textOf(root.find("freeze"));
  // pane stays nullopt unless the reader sent an object, so a missing pane differs from one whose
  // splits are zero.
  if (const Value* p = root.find("pane"); p != nullptr && p->isObject()) {
    f.pane = PaneFact{numberOf(p->find("xSplit")), numberOf(p->find("ySplit")), textOf(p->find("topLeftCell")),
                      textOf(p->find("activePane")), textOf(p->find("state"))};
  }
  f.autoFilter = textOf(root.find("autoFilter"));
  return f;
}

}  // namespace

Result<std::vector<WorkbookFacts>> readWorkbooks(const std::vector<std::string>& workbooks) {
  HostScratchFolder dir;
  std::vector<std::string> reader = {"/usr/bin/python3", ZOVA_TEST_SUPPORT_DIR "/read_workbook.py"};
  for (std::size_t i = 0; i < workbooks.size(); ++i) {
    // Index-based names keep the files distinct and in the caller's order, which is the order the
    // reader answers in.
    std::string name = "workbook-" + std::to_string(i) + ".xlsx";
    std::ofstream out(dir.local(name), std::ios::binary);
    out.write(workbooks[i].data(), static_cast<std::streamsize>(workbooks[i].size()));
    if (!out) return fail("cannot write the scratch file");
    // The reader is given the host's path to the file, not the local path it was written through.
    reader.push_back(dir.host(name));
  }
  auto printed = hostProgramOutput(reader);
  if (!printed) return fail(printed.error());
  auto parsed = json::parse(*printed);
  // A count mismatch is treated like unparsable output, and the raw text goes into the error to
  // show what the reader printed.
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
  // readWorkbooks has already checked that the array holds exactly one item, so front() exists.
  return std::move(facts->front());
}

}  // namespace zova::testing
