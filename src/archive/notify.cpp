/*
 * Sends numbered messages to the raiser installed in the bound archive state. When no raiser is
 * installed, a fallback shows a plain box with the number and the non-empty texts.
 */
#include "archive/notify.h"

#include "archive/archive_state.h"
#include "platform/message_box.h"

namespace archive {
namespace {

int FallbackRaiser(int32_t number, const MessageTexts& texts, int32_t) {
  std::string text = "Messaggio " + std::to_string(number);
  for (const std::string& t : texts)
    if (!t.empty()) text += " " + t;
  return platform::MessageBox(text, "DATMOVE", platform::kMbOk, number);
}

MessageRaiser& Raiser() { return BoundArchiveState().services.message_raiser; }

}  // namespace

void SetMessageRaiser(MessageRaiser raiser) { Raiser() = raiser; }

int RaiseMessage(int32_t number, std::initializer_list<std::string> texts, int32_t buttons) {
  MessageTexts all;
  size_t i = 0;
  for (const std::string& t : texts) {
    // Texts beyond the fifth are dropped.
    if (i == all.size()) break;
    all[i++] = t;
  }
  const MessageRaiser raiser = Raiser();
  return (raiser ? raiser : FallbackRaiser)(number, all, buttons);
}

}  // namespace archive
