/*
 * Formats a time point as a UTC stamp: it floors the time to whole seconds, then splits it into a
 * calendar date and a time of day using the chrono calendar types.
 */
#include "archive/timestamp.h"

#include <cstdio>

namespace zova::archive {

std::string utcStamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // This is floor, not a cast, so a time before the epoch rounds down: -0.5 s gives
  // 1969-12-31T23:59:59Z.
  auto secs = floor<seconds>(t);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace zova::archive
