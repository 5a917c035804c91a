/*
 * Builds wrapped errors that keep the inner error's class and cause.
 */
#include "core/error.h"

namespace zova {

Error Error::wrap(std::string text, const Error& inner) {
  Error e(std::move(text), inner.cls_);
  e.cause_ = std::make_shared<const Error>(inner);
  return e;
}

}  // namespace zova
