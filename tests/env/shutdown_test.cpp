#include "env/shutdown.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "archive/record_files.h"
#include "env/box_recorder.h"
#include "env/env_state.h"

namespace env {
namespace {

// Writes the record-manager operations it receives to standard error.
int16_t TracingRecordManager(uint16_t operation, void*, void*, uint32_t*, void*, uint8_t, int8_t) {
  std::fprintf(stderr, "op %u\n", static_cast<unsigned>(operation));
  return 0;
}

void CloseWindows() { std::fputs("windows closed\n", stderr); }

TEST(ShutdownTest, EndsWithTheFatalStatusAfterResettingTheRecordManager) {
  envtest::BoxRecorder recorder;
  EnvState env;
  const EnvStateBinding binding(env);
  archive::SetRecordManagerCall(&TracingRecordManager);
  env.shutdown.window_closer = &CloseWindows;
  EXPECT_EXIT(Shutdown(), ::testing::ExitedWithCode(2), "op 28\n(.|\n)*windows closed");
  archive::SetRecordManagerCall(nullptr);
}

// A shutdown step that raises a fatal message calls Shutdown again; that call returns
// and the first one finishes.
void ReenteringCloser() {
  std::fputs("closer\n", stderr);
  Shutdown();
  std::fputs("second call returned\n", stderr);
}

TEST(ShutdownTest, RunsOnce) {
  envtest::BoxRecorder recorder;
  EnvState env;
  const EnvStateBinding binding(env);
  env.shutdown.window_closer = &ReenteringCloser;
  EXPECT_EXIT(Shutdown(), ::testing::ExitedWithCode(2), "closer\nsecond call returned");
}

}  // namespace
}  // namespace env
