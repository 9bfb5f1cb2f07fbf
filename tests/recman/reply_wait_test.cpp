#include "recman/reply_wait.h"

#include <gtest/gtest.h>

#include <string>

namespace recman {
namespace {

using std::chrono::nanoseconds;

// Replays answers ('a' came within the busy wait, 'g' the wait gave up on it) and tells
// whether the answer after them is busy waited for.
bool BusyAfter(const std::string& answers) {
  ReplyWait wait;
  for (char c : answers) {
    if (wait.NextBudget() == nanoseconds::zero()) continue;  // slept for: nothing learnt
    if (c == 'a') wait.Answered();
    if (c == 'g') wait.GaveUp();
  }
  return wait.NextBudget() == ReplyWait::kLimit;
}

TEST(ReplyWaitTest, BusyWaitsWhileTheServerAnswersQuickly) {
  struct Case {
    const char* answers;
    bool busy;
  };
  const Case cases[] = {
      {"", true},            // a new session tries it
      {"aaaa", true},        // a quick server
      {"ggg", true},         // a few slow statements do not stop it
      {"gggagggagg", true},  // late answers count only in a row
      {"gggg", false},       // a server that stopped answering quickly
      {"aaagggg", false},    // however quick it was before
  };

  for (const Case& c : cases) EXPECT_EQ(BusyAfter(c.answers), c.busy) << "answers " << c.answers;
}

// Once off, one answer in kProbeEvery is busy waited for, and a quick one turns busy
// waiting back on.
TEST(ReplyWaitTest, ProbesNowAndThenOnceOffAndComesBack) {
  ReplyWait wait;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(wait.NextBudget(), ReplyWait::kLimit);
    wait.GaveUp();
  }
  ASSERT_FALSE(wait.busy_waiting());
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < ReplyWait::kProbeEvery; ++i) EXPECT_EQ(wait.NextBudget(), nanoseconds::zero()) << i;
    EXPECT_EQ(wait.NextBudget(), ReplyWait::kLimit) << "round " << round;
    if (round == 0) wait.GaveUp();  // the first probe is late: still off
  }
  wait.Answered();  // the second is quick
  EXPECT_TRUE(wait.busy_waiting());
  EXPECT_EQ(wait.NextBudget(), ReplyWait::kLimit);
}

}  // namespace
}  // namespace recman
