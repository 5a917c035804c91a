// Walking the ".xml" entries of a zip archive held in memory.
#pragma once

#include <functional>
#include <string_view>

namespace zova::inspect {

// Hands each ".xml" entry (name compared without case) of the archive, in
// central-directory order, to `accept`, and stops at the first it accepts.
// Entries that cannot be opened, fail to decompress or to pass their
// checksum, or whose length differs from the declared size are skipped.
// Returns false when nothing was accepted, and without reading further when
// the archive cannot be opened, has more than 128 entries, declares an
// ".xml" entry over 32 MiB or ".xml" entries adding up to more than 32 MiB.
bool acceptZipEntry(std::string_view archive, const std::function<bool(std::string_view)>& accept);

}  // namespace zova::inspect
