#include "app/open_by_hand.h"

#include <cstdio>
#include <thread>

#include "app/messages.h"
#include "platform/message_box.h"

namespace zova::app {

void reportOpenByHand(const std::string& failure, const std::string& url) {
  std::string lines = std::string(kCaption) + ": " + failure + "\n" + kOpenByHand + url + "\n";
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
  // The dialog's text is passed on a command line, which every user of the
  // machine can read: it never carries the address. The program serves on
  // while the dialog is up, so the user can open the address meanwhile.
  std::thread([text = failure + "\n" + kAddressOnTerminal] { platform::showErrorDialog(kCaption, text); }).detach();
}

}  // namespace zova::app
