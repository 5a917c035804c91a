// The "export" command: the XLSX statement of the listed rows, as a download.
#pragma once

#include "app/command.h"

namespace zova::app {

// Lists the chosen account's rows for the input's kind and period, builds
// the statement and writes it with `attachment`.
Result<CommandAnswer> runExport(CommandCall& call);

}  // namespace zova::app
