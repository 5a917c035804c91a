// The whole life of the program: start-up, serving and the ordered shutdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/watchdog.h"
#include "core/error.h"
#include "core/version.h"

namespace zova::app {

// The program's fixed values. `main` uses the defaults; tests shorten the
// times in-process.
struct RunSettings {
  std::string origin = buildOrigin();                                  // the accounting server
  IdleTimes idle;                                                      // the idle watchdog
  std::chrono::milliseconds shutdownGrace = std::chrono::seconds(10);  // for open requests
  std::chrono::milliseconds storeLockWait = std::chrono::seconds(1);   // for the store's lock
  std::chrono::milliseconds probeWait = std::chrono::seconds(1);       // for the copy holding it
  // Test seam: called with the App once the window is open, just before
  // serving begins (lets a test stand in for a running sync job).
  std::function<void(App&)> serving;
};

// Data folder under the per-user configuration folder.
inline constexpr const char* kVendorFolder = "Quillmar";
inline constexpr const char* kDataFolder = "HoaDon";
inline constexpr const char* kStoreFile = "hoa-don.db";
// Why connections were refused, in the data folder: at most 8 KiB, and the
// 8 KiB before them in the same name with ".1".
inline constexpr const char* kRefusalLog = "ket-noi-tu-choi.log";
inline constexpr std::size_t kRefusalLogCap = 8 * 1024;

inline constexpr const char* kStoreLocked = "Kho đang mở trong một cửa sổ ZOVA Hóa Đơn khác.";
inline constexpr const char* kWindowFailed = "Không mở được cửa sổ ứng dụng: ";
// Followed by the path of the folder or file.
inline constexpr const char* kForeignDataFolder = "Thư mục dữ liệu thuộc về người dùng khác: ";
inline constexpr const char* kForeignStoreFile = "Tệp kho dữ liệu thuộc về người dùng khác: ";
// Another program (a backup, a virus scan) held the store file throughout.
inline constexpr const char* kStoreHeld = "Chương trình khác đang giữ tệp kho dữ liệu, hãy thử lại sau ít phút: ";

// Makes the data folder (mode 0700) and the store file (0600) private,
// refusing either when another user owns it, opens the store (when another
// copy holds it: opens a window on that copy, when the copy's window file
// names it and it proves itself alive and ours, else fails with
// kStoreLocked), builds the App, listens on the
// loopback address, publishes its window file, opens the window (when no browser stays open and
// standard error is a terminal, prints the address to open by hand there and
// serves on) and serves until the stop operation
// ("exit" or the idle watchdog) has shut the server down; then waits for the
// sync job and closes the store. No error after a normal stop.
Status run(const RunSettings& settings = {});

}  // namespace zova::app
