#include "frontpage/registration_sink.h"

#include <utility>

namespace frontpage {
namespace {

RegistrationSink& Sink() {
  static RegistrationSink sink;
  return sink;
}

}  // namespace

void SetRegistrationSink(RegistrationSink sink) { Sink() = std::move(sink); }

void RegisterField(int16_t table, int16_t field, bool onlyIfFilled) {
  if (Sink()) Sink()(table, field, onlyIfFilled);
}

}  // namespace frontpage
