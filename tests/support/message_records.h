// Records of the message file ("MSGTAB.BTR") for tests that load a message table of
// their own, written as the program's message entry writes them.
#pragma once

#include <cstdint>
#include <string>

#include "env/cls_msg.h"

namespace testsupport {

inline std::string MessageRecord(int32_t id, int32_t style, const std::string& text) {
  env::ClsMsg entry;
  entry.Id = id;
  entry.Buttons = style;
  entry.Msg = text;
  return entry.WriteMessage();
}

}  // namespace testsupport
