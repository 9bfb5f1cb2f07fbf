#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(Interrupt, SigintAndSigtermAreNotedAndTheProcessGoesOn) {
  CatchInterruptRequests();
  CatchInterruptRequests();  // again: nothing more
  for (int signal : {SIGINT, SIGTERM}) {
    SetInterruptRequested(false);
    EXPECT_FALSE(InterruptRequested());
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(InterruptRequested()) << signal;  // and this process is still here
  }
  SetInterruptRequested(false);
  EXPECT_FALSE(InterruptRequested());
  // Put back the default actions for the tests that follow.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace platform
