// Records of the message file ("MSGTAB.BTR") for tests that load a message table of
// their own: 4-byte number, 4-byte style, 2-byte text length, the text (Windows-1252).
#pragma once

#include <cstdint>
#include <string>

#include "archive/encodings.h"

namespace testsupport {

inline std::string MessageRecord(int32_t id, int32_t style, const std::string& text) {
  return archive::MKL(id) + archive::MKL(style) + archive::MKI(static_cast<int16_t>(text.size())) + text;
}

}  // namespace testsupport
