// The sign-in commands: "login", "logout" and "connect". They are the only
// commands that replace who is signed in and which accounts may be chosen.
#pragma once

#include "app/command.h"

namespace zova::app {

// Signs in with Username and Password on a new server client; a failed
// sign-in keeps the earlier one. Answers true.
Result<CommandAnswer> runLogin(CommandCall& call);

// Forgets the identity and the server client, without asking the server.
// Answers true.
Result<CommandAnswer> runLogout(CommandCall& call);

// Registers a download account (Name, Tax, tax-portal Password) on the
// server and adds it to the identity. Answers the account's Key.
Result<CommandAnswer> runConnect(CommandCall& call);

}  // namespace zova::app
