#include "env/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/record_files.h"
#include "env/box_recorder.h"
#include "env/env_state.h"

namespace env {
namespace {

// What the shutdown did, in order.
std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

int16_t TracingRecordManager(uint16_t operation, void*, void*, uint32_t*, void*, uint8_t, int8_t) {
  Steps().push_back("op " + std::to_string(operation));
  return 0;
}

TEST(ShutdownTest, ClosesDownThenEndsWithTheFatalMessageEnd) {
  envtest::BoxRecorder recorder;
  EnvState env;
  const EnvStateBinding binding(env);
  Steps().clear();
  archive::SetRecordManagerCall(&TracingRecordManager);
  env.shutdown.window_closer = [] { Steps().push_back("windows closed"); };
  EXPECT_THROW(Shutdown(), FatalMessageEnd);
  archive::SetRecordManagerCall(nullptr);
  // The record manager is reset (operation 28) before the windows close, and the end
  // comes after both.
  const auto reset = std::find(Steps().begin(), Steps().end(), "op 28");
  ASSERT_NE(reset, Steps().end());
  EXPECT_EQ(Steps().back(), "windows closed");
  EXPECT_TRUE(env.shutdown.running);
}

// A shutdown step that raises a fatal message calls Shutdown again; that call returns
// and the first one finishes.
TEST(ShutdownTest, RunsOnce) {
  envtest::BoxRecorder recorder;
  EnvState env;
  const EnvStateBinding binding(env);
  Steps().clear();
  env.shutdown.window_closer = [] {
    Steps().push_back("closer");
    Shutdown();
    Steps().push_back("second call returned");
  };
  EXPECT_THROW(Shutdown(), FatalMessageEnd);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"closer", "second call returned"}));
  // Once begun, a later call returns at once too.
  EXPECT_NO_THROW(Shutdown());
}

}  // namespace
}  // namespace env
