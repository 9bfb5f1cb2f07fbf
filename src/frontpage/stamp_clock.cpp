/*
 * Stamps the front page with a caller-given clock's time, or else with the local time as DDMMYYYY
 * and HHMMSS digits.
 */
#include "frontpage/stamp_clock.h"

#include <ctime>

namespace frontpage {
namespace {

StampTime LocalStamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);  // single-threaded program
  // A failed local conversion still gives both fields, as the epoch's midnight.
  if (local == nullptr) return {"01011970", "000000"};
  char date[32] = "";
  char time[32] = "";
  std::strftime(date, sizeof date, "%d%m%Y", local);
  std::strftime(time, sizeof time, "%H%M%S", local);
  return {date, time};
}

}  // namespace

StampTime CurrentStamp(const StampClock& clock) { return clock ? clock() : LocalStamp(); }

}  // namespace frontpage
