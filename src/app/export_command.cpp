#include "app/export_command.h"

#include "app/attachment.h"
#include "export/export_command.h"

namespace zova::app {

Result<CommandAnswer> runExport(CommandCall& call) {
  const Input& in = call.input;
  auto listing = call.app.archive.list(call.scope, in.Kind, in.From, in.To);
  if (!listing) return fail(listing.error());
  auto file = exportStatement(listing->rows, in);
  if (!file) return fail(file.error());
  auto written = attachment(call.response, std::move(file->bytes), file->fileName, file->contentType);
  if (!written) return fail(written.error());
  return CommandAnswer{};
}

}  // namespace zova::app
