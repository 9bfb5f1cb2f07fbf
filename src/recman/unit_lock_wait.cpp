/*
 * Keeps this process's unit-lock wait rules and holder user in one heap-allocated state. It builds
 * and parses the one-line holder identity, and runs the wait loop. WaitForUnitLock gives `attempt`
 * bounded slices: first up to the notice delay, then up to the limit. It asks `holder` who holds
 * the lock at the notice and again when it gives up, so the latest holder is reported.
 */
#include "recman/unit_lock_wait.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/paths.h"
#include "recman/failure_reason.h"

namespace recman {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct WaitState {
  UnitLockWaitRules rules;
  std::string user;
};

// The state is never freed, so waits running during static destruction still see the rules.
WaitState& State() {
  static WaitState* state = new WaitState();  // outlives static destructors
  return *state;
}

std::string HostName() {
  // The buffer is zeroed and gethostname gets one byte less, so the name always ends in a null. On
  // failure the host word is left out.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The text up to the next blank (and past it).
std::string_view NextWord(std::string_view* rest) {
  // Example: with rest "pid=7 user=3", the word is "pid=7" and rest becomes "user=3". If there is
  // no blank, the whole rest is the word and rest becomes empty.
  const size_t end = rest->find(' ');
  std::string_view word = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return word;
}

int64_t Number(std::string_view text) {
  // Only 1 to 18 digits are read, which always fits in int64. Anything else gives 0.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

}  // namespace

void SetUnitLockWaitRules(UnitLockWaitRules rules) { State().rules = std::move(rules); }
const UnitLockWaitRules& CurrentUnitLockWaitRules() { return State().rules; }

void SetUnitLockHolderUser(const std::string& user) { State().user = user; }

std::string UnitLockHolderText() {
  std::string text = "pid=" + std::to_string(::getpid());
  // Blanks would end a word: a user number or host name never holds one.
  auto word = [](std::string value) {
    std::replace(value.begin(), value.end(), ' ', '_');
    return value;
  };
  if (!State().user.empty()) text += " user=" + word(State().user);
  const std::string host = HostName();
  if (!host.empty()) text += " host=" + word(host);
  // The root goes last and its blanks are kept, because the parser takes everything after "root=".
  text += " root=" + platform::MachineRoot().string();
  return text;
}

UnitLockHolder ParseUnitLockHolder(std::string_view text) {
  UnitLockHolder holder;
  // Only the first line is read.
  const size_t line_end = text.find_first_of("\r\n");
  if (line_end != std::string_view::npos) text = text.substr(0, line_end);
  while (!text.empty()) {
    // "root=" is checked before the line is split into words, so a root holding blanks stays
    // whole.
    if (text.substr(0, 5) == "root=") {
      holder.machine_root = std::string(text.substr(5));  // the rest of the line
      break;
    }
    const std::string_view word = NextWord(&text);
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = word.substr(0, equals), value = word.substr(equals + 1);
    if (name == "pid") holder.pid = Number(value);
    if (name == "user") holder.user = std::string(value);
    if (name == "host") holder.host = std::string(value);
  }
  // A line without a nonzero pid yields an unknown holder, discarding any user or host it named.
  if (holder.pid == 0) return UnitLockHolder();  // not an identity line
  return holder;
}

LockAttempt WaitForUnitLock(UnitLockWait wait, const std::function<LockAttempt(milliseconds)>& attempt,
                            const std::function<UnitLockHolder()>& holder) {
  const UnitLockWaitRules& rules = State().rules;
  const Clock::time_point start = Clock::now();
  // Negative rule values are treated as zero.
  const milliseconds limit = std::max(rules.limit, milliseconds(0));
  const milliseconds notice_after = std::max(rules.notice_after, milliseconds(0));
  // Example: notice 5000 ms, limit 300000 ms. The first try gets 5000 ms. If the lock is still
  // held at 5003 ms, the notice is called once, and the next try gets 294997 ms.
  bool noticed = notice_after >= limit;  // a wait that gives up first is never noticed
  for (;;) {
    const milliseconds waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    // No try blocks past the notice or the limit.
    const milliseconds until = noticed ? limit : notice_after;
    // A deadline already passed gives a zero-length try rather than a negative one.
    const LockAttempt result = attempt(std::max(until - waited, milliseconds(0)));
    if (result != LockAttempt::kHeld) return result;
    // The waited time is measured after each try, so the notice and the limit are judged on real
    // elapsed time.
    wait.waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    wait.limit = limit;
    if (!noticed && wait.waited >= notice_after) {
      noticed = true;
      wait.holder = holder();
      if (rules.notice) rules.notice(wait);
    }
    // At the limit the holder is looked up again, the ran-out wait is noted for LastFailureReason,
    // and kHeld is returned.
    if (wait.waited >= limit) {
      wait.holder = holder();
      NoteLockWaitRanOut(wait);
      return LockAttempt::kHeld;
    }
  }
}

}  // namespace recman
