// Where the front page enters the fields it copied: the register of transferred fields
// lives above this layer, so the run hands the front page a sink (FrontPageServices)
// that forwards every entry to it. Without a sink, entries are dropped.
#pragma once

#include <cstdint>
#include <functional>

namespace frontpage {

// Enters field `field` of the current record of table `table` in the register, with the
// register's only-if-filled switch. The sink reads the value itself (at the time of the
// call) and may change the current table; the front page does not rely on it.
using RegistrationSink = std::function<void(int16_t table, int16_t field, bool onlyIfFilled)>;

// Forwards one entry to `sink` (nothing when it is empty).
void RegisterField(const RegistrationSink& sink, int16_t table, int16_t field, bool onlyIfFilled);

}  // namespace frontpage
