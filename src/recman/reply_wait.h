// How the server store waits for the answer to a statement it sent.
//
// A CPU that sleeps while the server works must be woken when the answer comes, and on
// a virtual machine that wake-up can take longer than the statement itself (a sleeping
// virtual CPU is woken by the host). The store makes one round trip per record
// operation, so for a server that answers within a fraction of a millisecond (one on
// the same machine or a near one) it keeps its CPU busy for a short while, polling the
// connection and yielding to anything else runnable, and sleeps only when the answer
// is late. The policy adapts: when answers stop coming within the busy wait (a distant
// server), it stops busy waiting and only tries it again now and then.
//
// Waits for other workstations (lock waits) and for the disk (a commit) are never busy.
#pragma once

#include <chrono>

namespace recman {

class ReplyWait {
 public:
  // The longest busy wait for one answer.
  static constexpr std::chrono::nanoseconds kLimit{500'000};
  // While busy waiting is off, one answer in this many is busy waited for again, to
  // learn whether the server answers quickly again.
  static constexpr int kProbeEvery = 64;

  // How long to busy wait for the next answer: kLimit, or zero to sleep at once.
  std::chrono::nanoseconds NextBudget();
  // The answer came within the busy wait.
  void Answered();
  // The busy wait gave up: the answer had not come within the budget.
  void GaveUp();

  bool busy_waiting() const { return late_ < kLateToStop; }

 private:
  // Busy waiting stops after this many late answers in a row of those it waited for.
  static constexpr int kLateToStop = 4;
  int late_ = 0;     // late answers in a row
  int skipped_ = 0;  // answers slept for since the last probe
};

}  // namespace recman
