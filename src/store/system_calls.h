// The system calls through which the POSIX file reads, writes and flushes,
// kept in one table so that tests can put short transfers and interrupted
// calls (EINTR) in their place and check that the file layer carries on.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace zova::store::detail {

struct SystemCalls {
  ssize_t (*pwritev)(int fd, const iovec* iov, int count, off_t offset);
  ssize_t (*pread)(int fd, void* out, std::size_t count, off_t offset);
  int (*fdatasync)(int fd);
};

// The table in use: the system's own calls unless a test replaced them.
SystemCalls& systemCalls();

}  // namespace zova::store::detail
