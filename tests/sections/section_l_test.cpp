/*
 * Checks the section L transfer, which copies IVADAT export amounts, codes and flags into table
 * kTable, and the registration that follows it. Each test seeds IVADAT and either a new or a
 * stored section, then calls Transfer. Transfer loads IVADAT, runs TransferSectionL and registers
 * only when the success flag stayed set. The cases cover where every row lands and the
 * registration order, fields registered only when filled, the option row guarded by option5 and
 * status, the indicator at offset 816 driven by the amount at 818, accumulate mode, and refusal by
 * module kind.
 */
#include "sections/section_l.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::DictionaryOffset;
using testsupport::IntegerOf;
using testsupport::TextOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_l::kTable;

// The accumulate rows: export offsets run on while the destinations skip.
const std::vector<AmountRow> kAccumulated = {
    {5637, 90, 17},  {5649, 134, 24}, {5661, 150, 26}, {5673, 158, 27}, {5685, 166, 28},
    {5697, 182, 30}, {5709, 190, 31}, {5721, 198, 32}, {5733, 206, 33}, {6629, 214, 34},
    {5745, 312, 47}, {5757, 320, 48}, {5769, 362, 54},
};
// The amounts that are always replaced.
const std::vector<AmountRow> kReplaced = {
    {6616, 386, 57},  {5808, 440, 66},  {5781, 420, 62},  {5793, 428, 63},   {5829, 818, 127},
    {5841, 826, 128}, {5853, 874, 134}, {5865, 882, 135}, {5877, 956, 145},  {5889, 964, 146},
    {5901, 972, 147}, {5913, 980, 148}, {5925, 998, 151}, {5937, 1006, 152}, {5949, 1014, 153},
};

class SectionLTest : public testsupport::SectionRoutineTest {
 protected:
  // Registration is skipped after a failed transfer, which is why the module kind test finds no
  // registered fields at all.
  void Transfer(bool isNew, const std::string& option5 = "0", bool status = false,
                const std::string& accumulate = "0") {
    LoadIvadat();
    sections::TransferSectionL(State(), option5, status, accumulate, 1, isNew);
    if (State().flags.success) sections::RegisterSectionL(State(), option5, status, accumulate, 1);
  }
  // Writes the indicator straight into the current buffer's record set, then clears kTable's
  // changed mark so the seeding itself does not leave the table marked changed.
  static void SetIndicator(int16_t value) {
    archive::RecordSetOf(archive::CurrentBuffer(), kTable)->CampoInteger(816, value);
    archive::ClearChanged(kTable);
  }
  bool Registered(int field) const {
    const std::vector<int> fields = RegisteredFields(kTable);
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  }
};

// The two lists are filled from different bases, 100 and 200, so an amount copied into the other
// list's place fails ExpectAmounts. Codes arrive upper-cased: "xxxxxx" at 5822 lands as "XXXXXX"
// at offset 451.
TEST_F(SectionLTest, EveryRowLandsWhereItBelongsAndRegistersInTheListOrder) {
  FillAmounts(kAccumulated, 100);
  FillAmounts(kReplaced, 200);
  Ivadat().At(5625, Amount12(42)).At(5807, "3").At(5821, "4").At(5805, "12");
  Ivadat().At(5820, "X").At(5822, "xxxxxx").At(5828, "X");
  NewSection(kTable);
  Transfer(true, "1");

  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(AmountOf(kTable, 74), 42);
  ExpectAmounts(kTable, kAccumulated, 100);
  ExpectAmounts(kTable, kReplaced, 200);
  EXPECT_EQ(IntegerOf(kTable, 438), 3);
  EXPECT_EQ(IntegerOf(kTable, 449), 4);
  EXPECT_EQ(IntegerOf(kTable, 436), 12);
  EXPECT_EQ(TextOf(kTable, 448, 1), "X");
  EXPECT_EQ(TextOf(kTable, 451, 6), "XXXXXX");
  EXPECT_EQ(TextOf(kTable, 473, 1), "X");
  EXPECT_EQ(IntegerOf(kTable, 816), 1);  // the amount at 818 is not 0
  // Field numbers paired with the table offsets the dictionary must give them.
  const std::pair<int, int> places[] = {{15, 74}, {65, 438}, {67, 448}, {68, 449}, {64, 436}, {126, 816}, {77, 473}};
  // In the registration list that follows, option field 15 comes first, then the accumulate
  // fields, then indicator 126 ahead of the replaced fields from 57 on.
  for (const auto& [field, offset] : places) EXPECT_EQ(DictionaryOffset(kTable, field), offset) << field;

  // The flags at 448, 451 to 456 and 473 are not registered.
  EXPECT_EQ(RegisteredFields(kTable),
            (std::vector<int>{15, 17, 24, 26, 27, 28,  30,  31,  32,  33,  34,  47,  48,  54,  126, 57, 65,
                              68, 62, 63, 64, 66, 127, 128, 134, 135, 145, 146, 147, 148, 151, 152, 153}));
}

// With an empty export and option5 "0", only these twelve fields are registered; every other
// field, option field 15 included, stays out.
TEST_F(SectionLTest, OnlyIfFilledFieldsStayOutWhenEmpty) {
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(RegisteredFields(kTable), (std::vector<int>{17, 24, 26, 27, 31, 32, 34, 47, 48, 57, 127, 128}));
}

// When written is true, offset 74 takes the exported 42 and field 15 is registered; otherwise the
// stored 5 stays.
struct OptionCase {
  const char* name;
  std::string option5;
  bool status;
  bool written;
};

// The option row needs option5 to be exactly "1" with status false; "1 " with a trailing blank
// behaves like "0".
const OptionCase kOptionCases[] = {
    {"OneWithoutStatus", "1", false, true},
    {"OneWithStatus", "1", true, false},
    {"Zero", "0", false, false},
    {"OneWithBlank", "1 ", false, false},
};

class SectionLOptionTest : public SectionLTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(SectionLOptionTest, OptionRowFollowsTheCondition) {
  const OptionCase& c = GetParam();
  Ivadat().At(5625, Amount12(42));
  StoredSection(kTable, {});
  testsupport::PutAmount(kTable, 74, 5);
  Transfer(false, c.option5, c.status);
  EXPECT_EQ(AmountOf(kTable, 74), c.written ? 42 : 5);
  EXPECT_EQ(Registered(15), c.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionLOptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct IndicatorCase {
  const char* name;
  long long exported;  // IVADAT offset 5829
  int16_t stored_indicator;
  int16_t indicator;  // offset 816 afterwards
  bool registered;    // field 126
};

// A zero amount leaves the stored indicator as it was, 0 or 1, and does not register field 126.
// Any nonzero amount, negative included, sets it to 1 and registers it.
const IndicatorCase kIndicatorCases[] = {
    {"ZeroKeepsTheStoredIndicator", 0, 0, 0, false},
    {"ZeroKeepsAnEarlierOne", 0, 1, 1, false},
    {"AnAmountSetsIt", 75, 0, 1, true},
    {"ANegativeAmountSetsIt", -3, 0, 1, true},
};

class SectionLIndicatorTest : public SectionLTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(SectionLIndicatorTest, Field126FollowsTheAmountAt818) {
  const IndicatorCase& c = GetParam();
  Ivadat().At(5829, Amount12(c.exported));
  StoredSection(kTable, {});
  SetIndicator(c.stored_indicator);
  Transfer(false);
  EXPECT_EQ(IntegerOf(kTable, 816), c.indicator);
  EXPECT_EQ(Registered(126), c.registered);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionLIndicatorTest, ::testing::ValuesIn(kIndicatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored accumulate amount of 1000.7 plus the export of 10 gives 1010, so only the whole part of
// the stored amount is kept. The replaced rows drop their stored 1000 and hold just 10.
TEST_F(SectionLTest, AccumulateAddsOnlyTheAccumulateRows) {
  FillAmounts(kAccumulated, 10);
  FillAmounts(kReplaced, 10);
  StoredSection(kTable, {});
  for (const AmountRow& row : kAccumulated) testsupport::PutAmount(kTable, row.dest_offset, 1000.7);
  for (const AmountRow& row : kReplaced) testsupport::PutAmount(kTable, row.dest_offset, 1000);
  Transfer(false, "0", false, "1");
  ExpectAmounts(kTable, kAccumulated, 1010);  // the stored whole amount plus the export
  ExpectAmounts(kTable, kReplaced, 10);
}

// Module kind '5' makes the transfer fail, so Transfer registers nothing.
TEST_F(SectionLTest, ModuleKindOutsideTheMasksRefusesTheSection) {
  SetModuleKind('5');
  Ivadat().At(5637, Amount12(1));
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
