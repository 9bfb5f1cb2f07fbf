#include "frontpage/stamp_clock.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace frontpage {
namespace {

StampClock& Clock() {
  static StampClock clock;
  return clock;
}

StampTime LocalStamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);  // single-threaded program
  if (local == nullptr) return {"01011970", "000000"};
  char date[16];
  char time[16];
  std::snprintf(date, sizeof date, "%02d%02d%04d", local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d%02d%02d", local->tm_hour, local->tm_min, local->tm_sec);
  return {date, time};
}

}  // namespace

void SetStampClock(StampClock clock) { Clock() = std::move(clock); }

StampTime CurrentStamp() { return Clock() ? Clock()() : LocalStamp(); }

}  // namespace frontpage
