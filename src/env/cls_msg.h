// One entry of the message table: a message number, the message-box style it is shown
// with, and its text (Windows-1252).
#pragma once

#include <cstdint>
#include <string>

namespace env {

// Style value of an entry that lets the caller choose the buttons.
constexpr int32_t kCallerButtons = -2;

class ClsMsg {
 public:
  int32_t Id = 0;
  int32_t Buttons = 0;  // message-box style; kCallerButtons: the caller's buttons
  std::string Msg;

  // Fills the entry from one record of the message file:
  //   offset 0, 4 bytes: Id; offset 4, 4 bytes: Buttons (both little-endian);
  //   offset 8, 2 bytes: text length n; offset 10, n bytes: the text.
  // A text length beyond the record's end is cut to the bytes present.
  // Returns false, leaving the entry unchanged, when the record is shorter than the
  // 10-byte head.
  bool ReadMessage(const std::string& sBuffer);
  // The record of this entry in the message file, in the layout ReadMessage reads.
  std::string WriteMessage() const;
};

}  // namespace env
