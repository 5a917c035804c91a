#include <cstdio>

#include "core/version.h"

int main() {
  std::printf("ZOVA Hóa Đơn %s\n", zova::versionText().c_str());
  return 0;
}
