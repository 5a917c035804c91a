// How much work the long-running store tests do: less under sanitizers,
// more when ZOVA_TEST_SCALE asks for it.
#pragma once

#include <cstdlib>

namespace zova::store::testing {

inline double testScale() {
  double scale = 1.0;
  if (const char* s = std::getenv("ZOVA_TEST_SCALE")) scale = std::atof(s);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  scale /= 4;
#endif
  return scale > 0 ? scale : 1.0;
}

inline int scaled(int n) { return n * testScale() < 1 ? 1 : static_cast<int>(n * testScale()); }

}  // namespace zova::store::testing
