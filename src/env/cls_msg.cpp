/*
 * Reads and writes one message-table record: a fixed 10-byte head of two 4-byte integers and a
 * 2-byte length, followed by the text.
 */
#include "env/cls_msg.h"

#include "archive/encodings.h"

namespace env {

namespace {
constexpr size_t kHeadLength = 10;
}

bool ClsMsg::ReadMessage(const std::string& sBuffer) {
  if (sBuffer.size() < kHeadLength) return false;
  Id = archive::CVL(std::string_view(sBuffer).substr(0, 4));
  Buttons = archive::CVL(std::string_view(sBuffer).substr(4, 4));
  // The length is taken as unsigned, so a stored value above 32767 stays a positive count instead
  // of turning negative.
  size_t n = static_cast<uint16_t>(archive::CVI(std::string_view(sBuffer).substr(8, 2)));
  size_t available = sBuffer.size() - kHeadLength;
  if (n > available) n = available;
  Msg = sBuffer.substr(kHeadLength, n);
  return true;
}

std::string ClsMsg::WriteMessage() const {
  return archive::MKL(Id) + archive::MKL(Buttons) + archive::MKI(static_cast<int16_t>(static_cast<uint16_t>(Msg.size()))) +
         Msg;
}

}  // namespace env
