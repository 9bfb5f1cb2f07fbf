/*
 * Holds this process's failure reasons in one heap object that every function here shares: the
 * reason gathered during the call under way, and the last failure's.
 */
#include "recman/failure_reason.h"

#include <utility>

#include "recman/codes.h"

namespace recman {
namespace {

struct Reasons {
  FailureReason last;
  FailureReason call;  // the reason noted during the call under way
};

Reasons& State() {
  static Reasons* reasons = new Reasons();  // outlives static destructors
  return *reasons;
}

// Once either part is set, later notes in the same call are dropped, so after a lock wait the
// server's text is not kept.
bool Noted(const FailureReason& reason) { return !reason.server_text.empty() || reason.lock_wait.has_value(); }

}  // namespace

const FailureReason& LastFailureReason() { return State().last; }

void BeginCallReason() { State().call = FailureReason(); }

const FailureReason& CallReason() { return State().call; }

void EndCallReason(int st) {
  Reasons& reasons = State();
  if (st == status::kSuccess || st == status::kKeyNotFound || st == status::kEndOfFile) return;
  reasons.last = std::move(reasons.call);
  reasons.last.status = st;
  // The move leaves call in an unspecified state, so it is reset explicitly.
  reasons.call = FailureReason();
}

void NoteServerText(const std::string& text) {
  FailureReason& call = State().call;
  if (Noted(call)) return;
  std::string line;
  bool blank = false;
  // Runs of blanks become one space, and leading and trailing blanks are dropped: "  disk\n full "
  // gives "disk full".
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  call.server_text = std::move(line);
}

void NoteLockWaitRanOut(const UnitLockWait& wait) {
  FailureReason& call = State().call;
  if (Noted(call)) return;
  call.lock_wait = wait;
}

}  // namespace recman
