// Whether standard error is the user's own terminal.
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zova::platform {

// True when standard error is a terminal, not a file, a pipe or a journal:
// what is written there is seen by the user who started the program and
// kept nowhere else.
inline bool standardErrorIsTerminal() {
#ifdef _WIN32
  return ::_isatty(2) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace zova::platform
