// ZOVA Hóa Đơn: the program's entry point.
#include "app/run.h"
#include "platform/message_box.h"

int main() {
  auto status = zova::app::run();
  if (!status) {
    zova::platform::showError(zova::app::kCaption, status.error().text());
    return 1;
  }
  return 0;
}
