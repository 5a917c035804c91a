/*
 * Starts the fake server once through a function-local static whose initialiser throws on failure.
 * Later calls return that same server.
 */
#include "support/fake_accounting.h"

#include <memory>
#include <stdexcept>

namespace zova::testing {

fake::FakeServer& fakeServer() {
  static std::unique_ptr<fake::FakeServer> started = [] {
    auto s = fake::FakeServer::start();
    if (!s) throw std::runtime_error("fake server: " + s.error().text());
    return std::move(*s);
  }();
  return *started;
}

}  // namespace zova::testing
