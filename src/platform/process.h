// Process services: single-instance guard, ids, exit statuses, launching a viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Exit statuses of datmove.
enum class ExitStatus : int {
  kRunDone = 0,         // the run went through
  kStartCheckFailed = 1,
  kFatalMessage = 2,
  kAlreadyRunning = 3,
};

// Takes the machine-wide guard named `name` (a lock file under $DATMOVE_ROOT that the
// kernel releases when the process ends, even when killed). False when another live
// process holds it.
bool AcquireSingleInstance(const std::string& name);

int ProcessId();
// Milliseconds since an arbitrary start (the tick count).
uint32_t TickCount();

[[noreturn]] void ExitProcess(ExitStatus status);

// Starts a program without waiting and without a shell; false when it cannot start.
bool LaunchDetached(const std::string& program, const std::vector<std::string>& args);
// True when the program is found on PATH (or is an executable path).
bool ProgramAvailable(const std::string& program);

// Audible beep; does nothing here but keeps the call sites honest.
void Beep();

}  // namespace platform
