// Why the last failed call of the record manager failed, where a status alone says too
// little: the server's own words (a lost connection, a refused constraint, a full disk)
// or a unit lock that another workstation held beyond the wait's limit.
//
// Each BTRCALL starts with no reason; the first reason noted during the call is kept,
// and when the call answers a status other than 0, 4 (key not found) and 9 (end of
// file) it becomes the last failure's reason (empty when none was noted). Calls that
// succeed leave the last failure as it was.
#pragma once

#include <optional>
#include <string>

#include "recman/unit_lock_wait.h"

namespace recman {

struct FailureReason {
  int status = 0;                         // the status the failed call answered
  std::string server_text;                // the server's message, on one line; empty when none
  std::optional<UnitLockWait> lock_wait;  // a unit lock wait that reached its limit
};

// The reason of the last failed call of this process.
const FailureReason& LastFailureReason();

// ---- For the record manager ----

void BeginCallReason();
void EndCallReason(int status);
// The reason noted so far in the call under way.
const FailureReason& CallReason();
// Notes the server's text (several lines and surrounding blanks become one line).
void NoteServerText(const std::string& text);
void NoteLockWaitRanOut(const UnitLockWait& wait);

}  // namespace recman
