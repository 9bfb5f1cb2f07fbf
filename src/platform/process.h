// Process services: single-instance guard, ids, exit statuses, launching a viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Exit statuses of datmove.
enum class ExitStatus : int {
  kRunDone = 0,  // the run went through and every export record was transferred
  kStartCheckFailed = 1,
  kFatalMessage = 2,
  kAlreadyRunning = 3,
  kSomeNotTransferred = 4,  // the run went through; some records were not transferred
  kInterrupted = 130,       // SIGINT or SIGTERM ended the run between two records
};

// What taking a single-instance guard found.
struct InstanceGuard {
  enum class Outcome {
    kTaken,          // this process holds the guard (also when it already did)
    kHeldElsewhere,  // another live process holds it
    kNotCreated,     // the lock file cannot be created or locked (`error`)
  };
  Outcome outcome = Outcome::kNotCreated;
  std::string lock_file;  // host path of the guard's lock file
  int holder = 0;         // kHeldElsewhere: the process id the holder wrote in the lock file, 0 when unreadable
  int error = 0;          // kNotCreated: the errno of the failure
};

// Takes the machine-wide guard named `name` (the lock file $DATMOVE_ROOT/<name>.lock,
// characters other than letters, digits, "-", "_" and "." turned into "_"; the kernel
// releases it when the process ends, even when killed). The holder writes its process
// id into the lock file, for the message of the process that finds the guard taken.
[[nodiscard]] InstanceGuard TakeSingleInstance(const std::string& name);

// TakeSingleInstance(name) gave kTaken.
bool AcquireSingleInstance(const std::string& name);

int ProcessId();

// Lets every large allocation (a quarter of a mebibyte and more) come from and go back to
// the system on its own, instead of the allocator's raising that limit after the first
// large block is freed: a transfer builds blocks of a mebibyte and more at every group
// commit (the group's list of changes, the journal's pieces), and blocks that size, left
// in the heap, made its resident memory grow with the run.
void ReturnLargeBlocksToTheSystem();
// Milliseconds since an arbitrary start (the tick count).
uint32_t TickCount();

// Flushes standard output and error, then ends the process with the status.
[[noreturn]] void ExitProcess(ExitStatus status);

// Starts a program (searched on PATH when it has no "/") without waiting and without a
// shell, in a session of its own with standard input from /dev/null; it is never left
// as a zombie of this process. False when it cannot start.
bool LaunchDetached(const std::string& program, const std::vector<std::string>& args);
// True when the program is found on PATH (or is an executable path).
bool ProgramAvailable(const std::string& program);

// Audible beep; does nothing here but keeps the call sites honest.
void Beep();

}  // namespace platform
