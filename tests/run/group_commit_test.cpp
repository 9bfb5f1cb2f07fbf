// The group limits a run takes from DATMOVE_GROUP_COMMIT.
#include "run/group_commit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace run {
namespace {

TEST(GroupLimitsTest, TheVariableSetsTheLimitsOrTurnsGroupsOff) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> limits;  // units, milliseconds; nothing: off
  };
  const Case cases[] = {
      {nullptr, std::pair{300, 250}},   // unset: the defaults
      {"", std::pair{300, 250}},
      {"0", std::nullopt},              // a commit per record
      {"50,100", std::pair{50, 100}},
      {"1,1", std::pair{1, 1}},
      {"50", std::pair{300, 250}},      // not one of the forms: the defaults
      {"50,", std::pair{300, 250}},
      {",100", std::pair{300, 250}},
      {"-5,100", std::pair{300, 250}},
      {"5,0", std::pair{300, 250}},
      {"5,100ms", std::pair{300, 250}},
      {"many,100", std::pair{300, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
    const std::optional<recman::GroupLimits> limits = GroupLimitsFrom(c.text);
    ASSERT_EQ(limits.has_value(), c.limits.has_value());
    if (!limits) continue;
    EXPECT_EQ(limits->max_units, c.limits->first);
    EXPECT_EQ(limits->max_age, milliseconds(c.limits->second));
  }
}

}  // namespace
}  // namespace run
