// ZOVA Hóa Đơn: the program's entry point.
#include "app/run.h"
#include "platform/message_box.h"

namespace {
constexpr const char* kCaption = "ZOVA Hóa Đơn";
}

int main() {
  auto status = zova::app::run();
  if (!status) {
    zova::platform::showError(kCaption, status.error().text());
    return 1;
  }
  return 0;
}
