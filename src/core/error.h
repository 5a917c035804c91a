// Error values carried next to results. Nothing is thrown across modules.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace zova {

// The identity of a fixed error class (session expired, rate limited, no
// connection). Classes are compared by address, never by message: test one
// with Error::is.
struct ErrorClass {
  const char* name;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  // An error of the class whose text is the class's name.
  explicit Error(const ErrorClass& cls) : text_(cls.name), cls_(&cls) {}
  Error(std::string text, const ErrorClass* cls) : text_(std::move(text)), cls_(cls) {}

  // A new error with its own text that keeps `inner` as its cause; it counts
  // as the inner error's class.
  static Error wrap(std::string text, const Error& inner);

  // The user-facing text.
  const std::string& text() const { return text_; }
  // Whether this error, or the error it wraps, is of the class.
  bool is(const ErrorClass& cls) const { return cls_ == &cls; }
  // The class of this error or of the error it wraps, or null: for passing
  // a class on, not for testing one (that is is()).
  const ErrorClass* errorClass() const { return cls_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  const ErrorClass* cls_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace zova
