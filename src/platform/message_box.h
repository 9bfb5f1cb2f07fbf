// Message boxes. No window is drawn: a box writes one line to standard error
// (number, icon, text; converted to UTF-8) and appends it with a time stamp to
// $DATMOVE_ROOT/messages.log, then answers with the box's default button.
//
// The line is "<number> <icon> <text>": the number in decimal (0 for a box without
// one), the icon as one of the words "error", "question", "warning", "info" or "none",
// and the text with each line break turned into one blank. The log line is the same
// line after "YYYY-MM-DD HH:MM:SS " (local time). A messages.log that has reached
// kMessagesLogLimit bytes becomes messages.log.1 (replacing the older one) before the
// next line is appended, so the two files together hold at most about twice the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Size at which messages.log is rotated.
constexpr std::size_t kMessagesLogLimit = 1024 * 1024;

// Styles as Windows has them: buttons in the low nibble, icon in the next.
constexpr int32_t kMbOk = 0x00, kMbOkCancel = 0x01, kMbAbortRetryIgnore = 0x02, kMbYesNoCancel = 0x03, kMbYesNo = 0x04,
                  kMbRetryCancel = 0x05;
constexpr int32_t kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInfo = 0x40;
constexpr int32_t kMbDefButton2 = 0x100, kMbDefButton3 = 0x200;
// Answers.
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

// `text` and `title` are Windows-1252. `number` 0 means a box without message number.
// Returns the default button's answer for the style.
int MessageBox(const std::string& text, const std::string& title, int32_t style, int32_t number = 0);

// The answer a box of this style gives (its default button).
int DefaultAnswer(int32_t style);

// Sends boxes somewhere else (tests): while an observer is set it receives each box
// instead of standard error and the log, and the box still answers its default button.
// nullptr restores the standard behaviour.
using MessageBoxObserver = void (*)(int32_t number, int32_t style, const std::string& text);
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace platform
