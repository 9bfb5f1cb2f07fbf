/*
 * Checks that RunMemories keeps the first state remembered under a key and reads an absent key as
 * empty. It also checks that DeclarationStateKey joins code, number and marker, with every
 * non-blank marker giving the same key.
 */
#include "run/run_memories.h"

#include <gtest/gtest.h>

#include <string>

namespace run {
namespace {

TEST(RunMemoriesTest, FirstEntryStaysAndAbsentKeysReadEmpty) {
  RunMemories memories;
  const std::string key = DeclarationStateKey("RSSMRA80A01H501U ", 0, " ");
  EXPECT_EQ(key, "RSSMRA80A01H501U 0 ");
  EXPECT_EQ(memories.RememberedClosedFlag(key), "");
  memories.RememberState(key, "X");
  // This later empty value does not replace the first one.
  memories.RememberState(key, "");
  EXPECT_EQ(memories.RememberedClosedFlag(key), "X");
  EXPECT_EQ(memories.RememberedClosedFlag(DeclarationStateKey("RSSMRA80A01H501U ", 1, " ")), "");
  // Any non-blank marker names the simulation, whatever its letter.
  EXPECT_EQ(DeclarationStateKey("RSSMRA80A01H501U ", 1, "s"), DeclarationStateKey("RSSMRA80A01H501U ", 1, "X"));
  EXPECT_NE(DeclarationStateKey("RSSMRA80A01H501U ", 1, "S"), DeclarationStateKey("RSSMRA80A01H501U ", 1, " "));
}

}  // namespace
}  // namespace run
