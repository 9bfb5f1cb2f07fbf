/*
 * Forwards one register entry to the run's sink, or drops it when the sink is empty.
 */
#include "frontpage/registration_sink.h"

namespace frontpage {

void RegisterField(const RegistrationSink& sink, int16_t table, int16_t field, bool onlyIfFilled) {
  if (sink) sink(table, field, onlyIfFilled);
}

}  // namespace frontpage
