// What the machine must hold before a run looks at its words: an installation made by
// `datmove-tool install` and a default printer. Each failure is told in a way that says
// what to do about it.
#pragma once

#include <cstdint>

namespace run {

// Message of a machine root without installation (%1 the machine root); in the
// program, as it is shown before the message table can be read.
constexpr int32_t kMsgNoInstallation = 95241;
// The one-line usage hint after the start message of a run without words at a terminal.
constexpr int32_t kMsgUsageHint = 95242;

// Whether the machine root holds an installation: the folder exists, it holds the
// registry file, and the registry names the installation root of at least one drive.
[[nodiscard]] bool InstallationPresent();

// The error box of a missing installation, naming the machine root and the command that
// makes one.
void ShowNoInstallation();

// The error box of a missing default printer: the system's text, then the registry file
// and the value where the printer is looked for.
void ShowNoDefaultPrinter();

// The usage hint box (information).
void ShowUsageHint();

}  // namespace run
