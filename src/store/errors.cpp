/*
 * Defines the store's error classes, each holding the text that names the kind of failure it
 * marks.
 */
#include "store/store.h"

namespace zova::store {

const ErrorClass kTimeout{"timeout"};
const ErrorClass kInvalid{"invalid database"};
const ErrorClass kVersionMismatch{"version mismatch"};
const ErrorClass kChecksum{"checksum error"};
const ErrorClass kIncompatibleValue{"incompatible value"};
const ErrorClass kClosed{"database not open"};
const ErrorClass kFileHeld{"held by another program"};

}  // namespace zova::store
