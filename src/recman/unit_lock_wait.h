// Waiting for the unit lock of a folder (unit_of_work.h) that another workstation
// holds: how long, who is told, and who the holder is.
//
// A unit lock is waited for up to a limit; once the wait has gone on for the notice
// delay, the notice installed by the layers above is called once with the lock and
// its holder, and a wait that reaches the limit gives up: the write that needed the
// lock fails (status 2) and LastFailureReason (failure_reason.h) tells the wait.
//
// A holder leaves its identity where a waiter can read it: in the lock file of a
// folder of the files, as the server session's application name on a server. The
// identity is one line of "name=value" words, "pid=<process> user=<user number>
// host=<host name> root=<machine root>", the machine root last (it may hold blanks).
//
// One thread at a time, like BTRCALL.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace recman {

// A unit lock's holder as far as a waiter can learn it; empty fields are not known.
struct UnitLockHolder {
  int64_t pid = 0;   // the holder's process (on its workstation)
  std::string user;  // the user number its run works for
  std::string host;
  std::string machine_root;
  int64_t server_pid = 0;  // on a server: the holder's server session
  std::string client;      // on a server: the address the holder connects from

  bool known() const { return pid != 0 || server_pid != 0; }
};

// One wait for a unit lock.
struct UnitLockWait {
  std::string lock_file;  // a folder of the files: the lock file (Windows form when it has one)
  std::string server;     // on a server: the server (connection string without passwords)
  std::string folder;     // on a server: the folder the lock belongs to (canonical name)
  UnitLockHolder holder;
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds limit{0};
};

struct UnitLockWaitRules {
  std::chrono::milliseconds notice_after{5000};
  std::chrono::milliseconds limit{300000};
  // Called once per wait that lasts notice_after; may be empty.
  std::function<void(const UnitLockWait&)> notice;
};

inline constexpr std::chrono::milliseconds kDefaultUnitLockLimit{300000};

// The rules of every later wait of this process (the defaults above until then).
void SetUnitLockWaitRules(UnitLockWaitRules rules);
const UnitLockWaitRules& CurrentUnitLockWaitRules();

// The user number this process's identity names (none until set).
void SetUnitLockHolderUser(const std::string& user);
// This process's identity line (see above).
std::string UnitLockHolderText();
// The holder an identity line names; an unreadable line gives an unknown holder.
UnitLockHolder ParseUnitLockHolder(std::string_view text);

// What one try for a lock gave.
enum class LockAttempt { kTaken, kHeld, kFailed };

// Waits for a lock under the current rules. `attempt` tries to take it, blocking for
// at most the time it is given (it may answer kHeld sooner); `holder` tells who holds
// it now. kTaken; kFailed when an attempt failed; kHeld when the limit passed, after
// NoteLockWaitRanOut (failure_reason.h). `wait` names the lock (holder, waited and
// limit are filled here).
LockAttempt WaitForUnitLock(UnitLockWait wait, const std::function<LockAttempt(std::chrono::milliseconds)>& attempt,
                            const std::function<UnitLockHolder()>& holder);

}  // namespace recman
