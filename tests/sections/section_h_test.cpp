/*
 * Tests the section H transfer, which copies 16 pairs of fifteen-character IVADAT amounts and two
 * more fields (43 and 42) into table kTable. With accumulate "0" every value replaces the stored
 * one. With "1" each side of a pair is added to its stored amount, and the pair is netted so that
 * only the difference remains, on the larger side. The helpers place pair i in IVADAT and in the
 * table so that each test can set and check all 16 pairs at once. A refused module kind still nets
 * the pairs but fails the section.
 */
#include "sections/section_h.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::DictionaryOffset;
using testsupport::IntegerOf;

constexpr int16_t kTable = schema::section_h::kTable;

// Where pair i lives: IVADAT offsets of its two amounts and their table-024 offsets.
int16_t FirstExport(int pair) { return static_cast<int16_t>(2998 + 15 * pair); }
int16_t SecondExport(int pair) { return static_cast<int16_t>(3238 + 15 * pair); }
int16_t FirstDest(int pair) { return static_cast<int16_t>(28 + 16 * pair); }
int16_t SecondDest(int pair) { return static_cast<int16_t>(36 + 16 * pair); }

// A 15-character export amount with two decimals.
std::string Amount15(double value) {
  char text[32];
  // The value is zero-padded to 15 characters with two decimals, so 1234.56 becomes
  // "000000001234.56".
  std::snprintf(text, sizeof text, "%015.2f", value);
  return text;
}

class SectionHTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew, const std::string& accumulate) {
    LoadIvadat();
    sections::TransferSectionH(State(), accumulate, isNew);
    if (State().flags.success) sections::RegisterSectionH(State());
  }
  void ExportPair(int pair, double first, double second) {
    Ivadat().At(FirstExport(pair), Amount15(first)).At(SecondExport(pair), Amount15(second));
  }
  static void StorePair(int pair, double first, double second) {
    testsupport::PutAmount(kTable, FirstDest(pair), first);
    testsupport::PutAmount(kTable, SecondDest(pair), second);
  }
  static void ExpectPair(int pair, double first, double second) {
    EXPECT_DOUBLE_EQ(AmountOf(kTable, FirstDest(pair)), first) << "pair " << pair;
    EXPECT_DOUBLE_EQ(AmountOf(kTable, SecondDest(pair)), second) << "pair " << pair;
  }
};

TEST_F(SectionHTest, ReplaceModeWritesEveryAmountAsExportedAndRegistersInOrder) {
  // Pair p exports 100.25 + p and 30 + p. Both amounts survive unchanged because replace mode does
  // no netting.
  for (int pair = 0; pair < 16; ++pair) ExportPair(pair, 100 + pair + 0.25, 30 + pair);
  Ivadat().At(3493, Amount15(1234.56)).At(3508, "7");
  StoredSection(kTable, {});
  // The stored 999s in pair 3 and the 1000 at 286 must be replaced, not added to.
  StorePair(3, 999, 999);
  testsupport::PutAmount(kTable, 286, 1000);
  Transfer(false, "0");

  EXPECT_TRUE(State().flags.success);
  // BufState is 2 because the section was stored before the transfer.
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  for (int pair = 0; pair < 16; ++pair) {
    ExpectPair(pair, 100 + pair + 0.25, 30 + pair);  // no netting
    EXPECT_EQ(DictionaryOffset(kTable, 10 + 2 * pair), FirstDest(pair));
    EXPECT_EQ(DictionaryOffset(kTable, 11 + 2 * pair), SecondDest(pair));
  }
  EXPECT_DOUBLE_EQ(AmountOf(kTable, 286), 1234.56);  // replaced, not added
  EXPECT_EQ(IntegerOf(kTable, 284), 7);
  EXPECT_EQ(DictionaryOffset(kTable, 43), 286);
  EXPECT_EQ(DictionaryOffset(kTable, 42), 284);

  // Fields 43 and 42 register first, then every first-of-pair field (10 to 40), then every second
  // (11 to 41).
  std::vector<int> expected = {43, 42};
  for (int field = 10; field <= 40; field += 2) expected.push_back(field);
  for (int field = 11; field <= 41; field += 2) expected.push_back(field);
  EXPECT_EQ(RegisteredFields(kTable), expected);
  EXPECT_EQ(RegisteredValue(kTable, 43), "1234.56");
}

struct NettingCase {
  const char* name;
  double stored_first, stored_second;
  double export_first, export_second;
  double first, second;
};

// Each side is stored plus exported, then netted. For example, 10.10 against 20.35 leaves 0 and
// 10.25, and 0 + 50 - 20 leaves 0 and 30.
const NettingCase kNettingCases[] = {
    {"SecondSmallerThanFirstLeavesFirst", 100, 0, 0, 30, 70, 0},
    {"SecondLargerThanFirstLeavesSecond", 100, 0, 0, 130, 0, 30},
    {"EqualSumsLeaveNothing", 40, 10, 10, 40, 0, 0},
    {"FirstAddsToFirst", 100, 0, 50, 0, 150, 0},
    {"CentsAreKept", 10.10, 0, 0, 20.35, 0, 10.25},
    {"NegativeExportReducesTheSum", 0, 50, 0, -20, 0, 30},
    {"BothSidesStoredAreNettedToo", 80, 30, 0, 0, 50, 0},
};

class SectionHNettingTest : public SectionHTest, public ::testing::WithParamInterface<NettingCase> {};

TEST_P(SectionHNettingTest, AccumulateModeNetsEveryPair) {
  const NettingCase& c = GetParam();
  // Every pair gets the same case, so the netting order cannot hide a pair.
  for (int pair = 0; pair < 16; ++pair) ExportPair(pair, c.export_first, c.export_second);
  Ivadat().At(3493, Amount15(5));
  StoredSection(kTable, {});
  // Every pair starts from the same stored amounts, so each can be checked against the same
  // expected result.
  for (int pair = 0; pair < 16; ++pair) StorePair(pair, c.stored_first, c.stored_second);
  testsupport::PutAmount(kTable, 286, 10);
  Transfer(false, "1");
  EXPECT_TRUE(State().flags.success);
  for (int pair = 0; pair < 16; ++pair) ExpectPair(pair, c.first, c.second);
  // Stored 10 plus exported 5 gives 15, because field 43 adds rather than nets.
  EXPECT_DOUBLE_EQ(AmountOf(kTable, 286), 15);  // field 43 accumulates
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionHNettingTest, ::testing::ValuesIn(kNettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionHTest, RefusedAmountFailsTheSectionWhileTheNettingStillRuns) {
  SetModuleKind('3');  // an intercalare: section H's amounts are not allowed
  // Only pair 2 is set up: exported 0 and 30 against stored 100 and 0, which would net to 70 and 0
  // if the amounts were allowed.
  ExportPair(2, 0, 30);
  StoredSection(kTable, {});
  StorePair(2, 100, 0);
  Transfer(false, "1");
  EXPECT_FALSE(State().flags.success);
  EXPECT_TRUE(RegisteredFields(kTable).empty());
  // Both sums are refused and count as 0; the netting still writes the pair.
  ExpectPair(2, 0, 0);
}

}  // namespace
