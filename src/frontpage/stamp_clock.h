// The date and time the front page stamps into the declaration status record. The
// local clock by default; tests install a fixed one.
#pragma once

#include <functional>
#include <string>

namespace frontpage {

struct StampTime {
  std::string date;  // "DDMMYYYY"
  std::string time;  // "HHMMSS"
};

using StampClock = std::function<StampTime()>;

// Installs the clock; an empty function object restores the local clock.
void SetStampClock(StampClock clock);

// The current stamp from the installed clock.
StampTime CurrentStamp();

}  // namespace frontpage
