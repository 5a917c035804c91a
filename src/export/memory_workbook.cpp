#include "export/memory_workbook.h"

#include <clocale>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <xlsxwriter.h>

#if defined(__linux__)
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <locale.h>
#endif

#include "platform/memory_file.h"
#include "platform/narrow_path.h"

namespace zova::statement {

using platform::MemoryFile;

namespace {

// Character width of the default font's digit and the padding, in pixels,
// that the writer adds to every width it is given.
constexpr double kDigitWidth = 7;
constexpr double kPadding = 5;

Error writerError(lxw_error err) { return Error(lxw_strerror(err)); }

// Windows 10 before version 1903 opens files in an old code page, which may
// lack the letters of the temporary folder's name (the user's name).
constexpr const char* kTemporaryFolderUnnamed =
    "Windows này không mở được thư mục tạm có tên tiếng Việt. Hãy cập nhật Windows 10 lên bản 1903 trở lên: ";

Status check(lxw_error err) {
  if (err != LXW_NO_ERROR) return fail(writerError(err));
  return {};
}

// The writer assembles each package part in a temporary file before zipping
// it; those files are created and unlinked at once. On Linux they go to the
// RAM-backed /dev/shm when it is usable, otherwise to the writer's default.
// On Windows they go to the user's temporary folder, named as the C
// library's fopen takes it (platform::narrowPath): its own default there is
// the root of the system drive, which ordinary users may not write.
char* scratchFolder() {
#if defined(__linux__)
  static char shm[] = "/dev/shm";
  struct stat info {};
  if (::stat(shm, &info) == 0 && S_ISDIR(info.st_mode) && ::access(shm, W_OK | X_OK) == 0) {
    return shm;
  }
#elif defined(_WIN32)
  static std::string folder = [] {
    std::error_code ec;
    auto temporary = std::filesystem::temp_directory_path(ec);
    auto name = ec ? Result<std::string>(std::string()) : platform::narrowPath(temporary);
    return name.value_or(std::string());
  }();
  if (!folder.empty()) return folder.data();
#endif
  return nullptr;
}

// Numbers are printed by the writer with the C library's printf, which
// follows the thread's locale; a decimal comma would corrupt the file.
class ClassicNumberLocale {
 public:
#if defined(_WIN32)
  // The C runtime has no uselocale: this thread takes a locale of its own
  // for the while, set to "C", and gives it back afterwards.
  ClassicNumberLocale() : perThread_(::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) previous_ = current;
    std::setlocale(LC_NUMERIC, "C");
  }
  ~ClassicNumberLocale() {
    if (!previous_.empty()) std::setlocale(LC_NUMERIC, previous_.c_str());
    if (perThread_ != -1) ::_configthreadlocale(perThread_);
  }

 private:
  int perThread_;
  std::string previous_;
#elif defined(__linux__)
  ClassicNumberLocale() : classic_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (classic_ != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(classic_);
  }
  ~ClassicNumberLocale() {
    if (classic_ == static_cast<locale_t>(nullptr)) return;
    ::uselocale(previous_);
    ::freelocale(classic_);
  }

 private:
  locale_t classic_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
#endif
};

// The writer leaves out a cell whose text is empty. In constant-memory mode
// it holds only the row being written, its cells in the sheet's cell array,
// each text a copy of its own; an empty text cell is written with a
// placeholder whose copy is then emptied in place.
Status emptyTheText(lxw_worksheet* sheet, lxw_col_t col) {
  lxw_cell* cell = sheet->array != nullptr ? sheet->array[col] : nullptr;
  if (cell == nullptr || cell->type != INLINE_STRING_CELL || cell->u.string == nullptr) {
    return fail(writerError(LXW_ERROR_PARAMETER_VALIDATION));
  }
  cell->u.string[0] = '\0';
  return {};
}

}  // namespace

struct MemoryWorkbook::State {
  MemoryFile output;
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::vector<lxw_format*> styles;

  explicit State(MemoryFile file) : output(std::move(file)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    // Discards an unfinished workbook without writing anything.
    if (book != nullptr) lxw_workbook_free(book);
  }
};

MemoryWorkbook::MemoryWorkbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
MemoryWorkbook::MemoryWorkbook(MemoryWorkbook&&) noexcept = default;
MemoryWorkbook& MemoryWorkbook::operator=(MemoryWorkbook&&) noexcept = default;
MemoryWorkbook::~MemoryWorkbook() = default;

Result<MemoryWorkbook> MemoryWorkbook::create(const std::string& sheetName) {
  auto file = MemoryFile::create("zova-statement");
  if (!file && file.error().is(platform::kPathNotInCodePage)) {
    return fail(Error::wrap(kTemporaryFolderUnnamed + file.error().text(), file.error()));
  }
  if (!file) return fail(file.error());
  auto state = std::make_unique<State>(std::move(*file));
  lxw_workbook_options options{};
  // Rows go to the package as they are written: a year's statement never
  // holds all its cells, and no shared-string table is built.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratchFolder();
  options.use_zip64 = LXW_FALSE;
  state->book = workbook_new_opt(state->output.path().c_str(), &options);
  if (state->book == nullptr) return fail(writerError(LXW_ERROR_MEMORY_MALLOC_FAILED));
  if (auto ok = check(workbook_validate_sheet_name(state->book, sheetName.c_str())); !ok) {
    return fail(ok.error());
  }
  state->sheet = workbook_add_worksheet(state->book, sheetName.c_str());
  if (state->sheet == nullptr) return fail(writerError(LXW_ERROR_MEMORY_MALLOC_FAILED));
  return MemoryWorkbook(std::move(state));
}

Result<MemoryWorkbook::StyleId> MemoryWorkbook::addStyle(const CellStyle& style) {
  lxw_format* format = workbook_add_format(state_->book);
  if (format == nullptr) return fail(writerError(LXW_ERROR_MEMORY_MALLOC_FAILED));
  if (style.bold) format_set_bold(format);
  format_set_font_color(format, style.fontColor);
  format_set_pattern(format, LXW_PATTERN_SOLID);
  // With a solid pattern the writer stores this colour as the fill's
  // foreground, which is the colour a solid fill shows.
  format_set_bg_color(format, style.solidFill);
  state_->styles.push_back(format);
  return state_->styles.size() - 1;
}

Status MemoryWorkbook::writeText(std::uint32_t row, std::uint16_t col, const std::string& text,
                                 std::optional<StyleId> style) {
  lxw_format* format = style ? state_->styles.at(*style) : nullptr;
  if (text.empty()) {
    if (auto ok = check(worksheet_write_string(state_->sheet, row, col, "-", format)); !ok) return ok;
    return emptyTheText(state_->sheet, col);
  }
  return check(worksheet_write_string(state_->sheet, row, col, text.c_str(), format));
}

Status MemoryWorkbook::writeNumber(std::uint32_t row, std::uint16_t col, double value) {
  return check(worksheet_write_number(state_->sheet, row, col, value, nullptr));
}

Status MemoryWorkbook::setColumnWidth(std::uint16_t firstCol, std::uint16_t lastCol, double width) {
  double asGiven = (width * kDigitWidth - kPadding) / kDigitWidth;
  return check(worksheet_set_column(state_->sheet, firstCol, lastCol, asGiven, nullptr));
}

void MemoryWorkbook::freezeTopRows(std::uint32_t rows) { worksheet_freeze_panes(state_->sheet, rows, 0); }

Status MemoryWorkbook::setAutoFilter(std::uint32_t firstRow, std::uint16_t firstCol, std::uint32_t lastRow,
                                     std::uint16_t lastCol) {
  return check(worksheet_autofilter(state_->sheet, firstRow, firstCol, lastRow, lastCol));
}

Result<std::string> MemoryWorkbook::finish() {
  std::unique_ptr<State> state = std::move(state_);
  lxw_error closed = LXW_NO_ERROR;
  {
    [[maybe_unused]] ClassicNumberLocale numbers;
    closed = workbook_close(std::exchange(state->book, nullptr));
  }
  if (closed != LXW_NO_ERROR) return fail(writerError(closed));
  return state->output.readAll();
}

}  // namespace zova::statement
