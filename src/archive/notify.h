// Numbered messages raised from the archive layers. The message table and its boxes
// belong to the environment services, which sit beside this layer, so the archive
// raises messages through a raiser installed at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace archive {

using MessageTexts = std::array<std::string, 5>;
// Shows message `number` with texts for "%1".."%5"; `buttons` 0 takes the entry's style.
// Returns the box's answer, 0 when no box from the table was shown.
using MessageRaiser = int (*)(int32_t number, const MessageTexts& texts, int32_t buttons);

// Installs the raiser (nullptr restores the fallback, which shows the bare number).
void SetMessageRaiser(MessageRaiser raiser);

int RaiseMessage(int32_t number, std::initializer_list<std::string> texts = {}, int32_t buttons = 0);

}  // namespace archive
