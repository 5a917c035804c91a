/*
 * Appends timestamped, single-line entries to a file and, under one mutex, moves the file aside to
 * a ".1" file when the next entry would push it past the cap. Every write reopens the file, and
 * each filesystem error is swallowed.
 */
#include "platform/bounded_log.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace zova::platform {
namespace {

constexpr std::size_t kLongestLine = 300;

// "2026-12-17 15:05:16Z", from the system clock.
std::string utcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
#if defined(_WIN32)
  ::gmtime_s(&parts, &now);
#else
  ::gmtime_r(&now, &parts);
#endif
  char text[32];
  // 32 bytes fit the 20 characters of this format and the final NUL.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &parts);
  return text;
}

// One line: no line breaks or other control characters from the caller.
std::string cleanLine(std::string_view line) {
  std::string out(line.substr(0, kLongestLine));
  for (char& c : out) {
    // The cast keeps bytes 0x80 and above, such as UTF-8 text, from being taken for control
    // characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

BoundedLog::BoundedLog(std::filesystem::path file, std::size_t cap) : file_(std::move(file)), cap_(cap) {}

void BoundedLog::append(std::string_view line) {
  // The entry is built before the lock is taken, so only the file work is serialised.
  std::string entry = utcNow() + " " + cleanLine(line) + "\n";
  std::lock_guard lock(mu_);
  std::error_code ec;
  auto size = std::filesystem::file_size(file_, ec);
  // With cap 4096, a 4000-byte file and a 120-byte entry, 4120 > 4096, so the file rotates first.
  // A missing file sets ec, so nothing rotates.
  if (!ec && size + entry.size() > cap_) {
    auto older = file_;
    older += ".1";
    std::filesystem::remove(older, ec);
    std::filesystem::rename(file_, older, ec);
  }
  // The temporary stream opens, writes and closes within this statement, so no handle stays open
  // between calls.
  std::ofstream(file_, std::ios::app | std::ios::binary) << entry;
}

}  // namespace zova::platform
