// The date and time the front page stamps into the declaration status record. The
// local clock by default; tests hand the front page a fixed one (FrontPageServices).
#pragma once

#include <functional>
#include <string>

namespace frontpage {

struct StampTime {
  std::string date;  // "DDMMYYYY"
  std::string time;  // "HHMMSS"
};

// An empty function object stands for the local clock.
using StampClock = std::function<StampTime()>;

// The current stamp from `clock`.
StampTime CurrentStamp(const StampClock& clock);

}  // namespace frontpage
