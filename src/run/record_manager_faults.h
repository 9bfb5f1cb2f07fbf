// What the user is told about the record manager's waits and failures: the wait for a
// folder's unit lock that another workstation holds (a notice after 5 seconds, the end
// of the run when the registry's limit passes) and the fault that ends the run, with
// the server's own words when the server store gave them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "env/fatal_messages.h"
#include "recman/unit_lock_wait.h"

namespace run {

// The wait's limit in seconds: a positive number (text or DWORD) under the program's
// key, HKEY_LOCAL_MACHINE\SOFTWARE\ZizuDovazOvav_Ezaz\datmove.
inline constexpr const char* kUnitLockWaitValue = "UnitLockWaitSeconds";
inline constexpr std::chrono::seconds kUnitLockNoticeAfter{5};

// %1 seconds waited, %2 the lock, %3 its holder, %4 the limit in seconds. A warning:
// the wait goes on.
constexpr int32_t kMsgWaitingForWorkstation = 95161;
// The messages that end the run when a record file fails (env/fatal_messages.h); the
// first names a record file the run cannot use: %1 file, %2 table, %3 status.
using env::kMsgArchiveUnusable;
using env::kMsgArchiveServerFault;
using env::kMsgWorkstationWaitEnded;

// The limit the registry sets, or 300 seconds when it sets none (or no positive number).
std::chrono::seconds UnitLockWaitLimit();

// Installs the rules of this run's waits for unit locks: the limit above, the notice
// kMsgWaitingForWorkstation after kUnitLockNoticeAfter; this process's identity names
// `user_number` for the workstations that wait for it.
void InstallUnitLockWaits(int16_t user_number);

// The lock ("sul file ...", "sulla cartella ... del server ...") and its holder ("dal
// processo ...") as the messages name them.
std::string LockDescription(const recman::UnitLockWait& wait);
std::string HolderDescription(const recman::UnitLockHolder& holder);

// Shows the fatal message for a record file that cannot be used (`status`, the file and
// table as text): kMsgWorkstationWaitEnded when the failure was a unit lock wait that
// reached its limit, kMsgArchiveServerFault when the server said why, otherwise
// kMsgArchiveUnusable.
void ShowArchiveFault(const std::string& file, const std::string& table, int16_t status);

}  // namespace run
