// The "sync" command: starts the background sync job for the chosen account.
#pragma once

#include "app/command.h"

namespace zova::app {

// Checks sign-in and mode, sets the starting progress, starts the job on a
// task of its own and answers true at once.
Result<CommandAnswer> runSync(CommandCall& call);

}  // namespace zova::app
