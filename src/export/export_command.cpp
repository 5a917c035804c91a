/*
 * Builds the statement bytes and pairs them with its file name and content type; build errors pass
 * through.
 */
#include "export/export_command.h"

#include "export/xlsx_statement.h"

namespace zova {

Result<FileDownload> exportStatement(const std::vector<Invoice>& rows, const Input& in) {
  auto bytes = exportXLSX(rows, in);
  if (!bytes) return fail(bytes.error());
  return FileDownload{std::move(*bytes), statementFileName(in), std::string(kStatementContentType)};
}

}  // namespace zova
