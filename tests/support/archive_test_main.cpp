// The main of every test program that reaches the archive layer: the program's tests
// share one archive state, as a run does; a test that wants a fresh one binds its own
// (archive::ArchiveStateBinding) for as long as it lasts.
#include <gtest/gtest.h>

#include "archive/archive_state.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  archive::ArchiveState state;
  const archive::ArchiveStateBinding binding(state);
  return RUN_ALL_TESTS();
}
