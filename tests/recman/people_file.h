// A small record file used by several record manager tests: 32-byte records with a
// 10-byte name and a 4-byte signed value.
//   key 0: name, unique, not modifiable
//   key 1: value (integer), duplicates, modifiable
//   key 2: name through the "UPPER" collating sequence, duplicates, modifiable
#pragma once

#include "recman_harness.h"

namespace recman_test {

constexpr uint16_t kPeopleLength = 32;

inline std::string PeopleSpec() {
  return MakeSpec(kPeopleLength, {
                                     {{1, 10, 0x0000}},
                                     {{11, 4, 0x0003, 1}},
                                     {{1, 10, 0x0023}},
                                 });
}

inline std::string Name(const std::string& name) {
  std::string s = name;
  s.resize(10, ' ');
  return s;
}

inline std::string Person(const std::string& name, int32_t value, char filler = '.') {
  std::string r = Name(name) + I32(value);
  r.resize(kPeopleLength, filler);
  return r;
}

inline int32_t ValueOf(const std::string& record) { return static_cast<int32_t>(ReadU32(record, 10)); }
inline std::string NameOf(const std::string& record) { return record.substr(0, 10); }

class PeopleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("PEOPLE.BTR");
    ASSERT_EQ(0, block_.Create(path_, PeopleSpec()));
    ASSERT_EQ(0, block_.Open(path_));
  }
  void TearDown() override {
    uint32_t length = 0;
    BTRCALL(recman::op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
  }

  // Inserts and returns the record's position.
  uint32_t Add(const std::string& name, int32_t value) {
    Reply r = block_.Insert(Person(name, value));
    EXPECT_EQ(0, r.status) << name;
    Reply p = block_.Position();
    EXPECT_EQ(0, p.status);
    return p.data.size() == 4 ? ReadU32(p.data, 0) : 0;
  }

  ScratchFolder folder_;
  std::string path_;
  Block block_;
};

}  // namespace recman_test
