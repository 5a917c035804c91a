/*
 * Lists the chosen account's rows for the input's kind and period, builds the XLSX statement and
 * sends it as a download; a failing step's error is returned as it is.
 */
#include "app/export_command.h"

#include <utility>

#include "app/attachment.h"
#include "export/xlsx_statement.h"

namespace zova::app {

Result<CommandAnswer> runExport(CommandCall& call) {
  const Input& in = call.input;
  auto listing = call.app.archive.list(call.scope, in.Kind, in.From, in.To);
  if (!listing) return fail(listing.error());
  auto bytes = statement::exportXLSX(listing->rows, in);
  if (!bytes) return fail(bytes.error());
  auto written =
      attachment(call.response, std::move(*bytes), statement::statementFileName(in), statement::kStatementContentType);
  if (!written) return fail(written.error());
  // No JSON answer: the response already holds the download.
  return CommandAnswer{};
}

}  // namespace zova::app
