// The "export" command: the statement of the listed rows as a file download.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace zova {

// A file the page receives as a download.
struct FileDownload {
  std::string bytes;
  std::string fileName;
  std::string contentType;
};

// Everything the "export" command does once the account lookup and the
// period check have passed and the archive has listed `rows` for the input's
// scope, kind and period: builds the statement and names it. The caller
// writes the result with `attachment`; an error is the command's error.
Result<FileDownload> exportStatement(const std::vector<Invoice>& rows, const Input& in);

}  // namespace zova
