// The terminal a person started the program from: whether the standard streams are
// one, and questions asked there (the sign-in's name and password).
#pragma once

#include <optional>
#include <string>

namespace platform {

[[nodiscard]] bool StandardInputIsTerminal();
[[nodiscard]] bool StandardErrorIsTerminal();

// Whether a typed answer is shown as it is typed.
enum class Echo { kOn, kOff };

// Writes `prompt` (Windows-1252) to standard error and reads one line from standard
// input, without its line end, in Windows-1252. With Echo::kOff the terminal does not
// show what is typed (its settings are put back afterwards, and a line end is written
// for the one the person typed). Nothing at the end of the input, on a read error, or
// when an interrupt request (platform/interrupt.h) arrives while it waits.
std::optional<std::string> AskOnTerminal(const std::string& prompt, Echo echo);

}  // namespace platform
