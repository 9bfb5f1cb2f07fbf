/*
 * Busy waits for every answer until kLateToStop late answers come in a row; after that, only each
 * kProbeEvery-th answer is busy waited for again.
 */
#include "recman/reply_wait.h"

namespace recman {

std::chrono::nanoseconds ReplyWait::NextBudget() {
  if (busy_waiting()) return kLimit;
  if (++skipped_ < kProbeEvery) return std::chrono::nanoseconds::zero();
  skipped_ = 0;
  return kLimit;
}

void ReplyWait::Answered() { late_ = 0; }

void ReplyWait::GaveUp() {
  if (late_ < kLateToStop) ++late_;
}

}  // namespace recman
