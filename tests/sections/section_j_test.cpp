/*
 * Tests the section J transfer, which copies 36 twelve-character IVADAT amounts into table kTable
 * in three runs. It also stores a one-digit list value as field 47 and sets indicator field 9 at
 * offset 26. Field 9 becomes 1 when exported field 22 or 23 is nonzero and is never cleared by
 * zero amounts. Transfer registers only on success. The parameterised cases show which amounts
 * drive the indicator and that the stored ones are overwritten before being read.
 */
#include "sections/section_j.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::IntegerOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_j::kTable;

// Row k takes export offset export_start + 12k, table offset dest_start + 8k and field first_field
// + k. For example, kFirst's last row is 2721, 132 and field 23.
std::vector<AmountRow> Run(int16_t export_start, int count, int16_t dest_start, int16_t first_field) {
  std::vector<AmountRow> rows;
  for (int k = 0; k < count; ++k)
    rows.push_back({static_cast<int16_t>(export_start + 12 * k), static_cast<int16_t>(dest_start + 8 * k),
                    static_cast<int16_t>(first_field + k)});
  return rows;
}

const std::vector<AmountRow> kFirst = Run(2565, 14, 28, 10);  // fields 10 to 23
// The middle run starts at 2733 = 2565 + 14 × 12. The list value sits at 2757, between the middle
// run and kLast at 2758.
const std::vector<AmountRow> kMiddle = {{2733, 140, 24}, {2745, 148, 25}};
const std::vector<AmountRow> kLast = Run(2758, 20, 156, 26);  // fields 26 to 45

class SectionJTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew) {
    LoadIvadat();
    sections::TransferSectionJ(State(), isNew);
    if (State().flags.success) sections::RegisterSectionJ(State());
  }
  static void SetIndicator(int16_t value) {
    // The indicator is written straight into the record and the changed mark is cleared, so the
    // transfer starts from that stored value.
    archive::RecordSetOf(archive::CurrentBuffer(), kTable)->CampoInteger(26, value);
    archive::ClearChanged(kTable);
  }
};

TEST_F(SectionJTest, AmountsListValueAndIndicatorInOrder) {
  FillAmounts(kFirst, 100);
  FillAmounts(kMiddle, 200);
  FillAmounts(kLast, 300);
  Ivadat().At(2757, "4");
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  ExpectAmounts(kTable, kFirst, 100);
  ExpectAmounts(kTable, kMiddle, 200);
  ExpectAmounts(kTable, kLast, 300);
  EXPECT_EQ(IntegerOf(kTable, 324), 4);
  EXPECT_EQ(testsupport::DictionaryOffset(kTable, 47), 324);
  // New amounts are 100 + i, so fields 22 and 23 are nonzero and the indicator is 1.
  EXPECT_EQ(IntegerOf(kTable, 26), 1);
  EXPECT_EQ(testsupport::DictionaryOffset(kTable, 9), 26);

  // Registration order is fields 10 to 23, then the indicator, the middle pair and the list value,
  // then fields 26 to 45.
  std::vector<int> expected = FieldsOf(kFirst);
  for (int field : {9, 24, 25, 47}) expected.push_back(field);
  for (int field : FieldsOf(kLast)) expected.push_back(field);
  EXPECT_EQ(RegisteredFields(kTable), expected);
}

struct IndicatorCase {
  const char* name;
  int16_t stored_indicator;
  std::vector<std::pair<int16_t, double>> stored_amounts;  // table 032 offset, value
  long long export_22;                                     // fields 22 and 23 of the export
  long long export_23;
  int16_t expected;
};

// Either field being nonzero sets the indicator, even when the two cancel. Table offsets 124 and
// 132 hold fields 22 and 23, so their stored values are overwritten by the exported zeros before
// being read.
const IndicatorCase kIndicatorCases[] = {
    {"ZeroAmountsLeaveZero", 0, {}, 0, 0, 0},
    {"ZeroAmountsKeepAnEarlierOne", 1, {}, 0, 0, 1},
    {"NegativeField22AloneSetsIt", 0, {}, -5, 0, 1},
    {"Field23AloneSetsIt", 0, {}, 0, 7, 1},
    {"AmountsThatCancelStillSetIt", 0, {}, -3, 3, 1},
    {"TheStoredAmountsAreReadAfterTheirCopy", 0, {{124, 5}, {132, 6}}, 0, 0, 0},
    {"OtherAmountsDoNotCount", 0, {{28, 9}}, 0, 0, 0},
};

class SectionJIndicatorTest : public SectionJTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(SectionJIndicatorTest, Field9FollowsFields22And23) {
  const IndicatorCase& c = GetParam();
  // 2565 + 144 and 2565 + 156 are the export offsets of fields 22 and 23.
  Ivadat().At(2565 + 12 * 12, Amount12(c.export_22)).At(2565 + 12 * 13, Amount12(c.export_23));
  // A nonzero field 10 shows that amounts other than 22 and 23 leave the indicator alone.
  Ivadat().At(2565, Amount12(9));
  StoredSection(kTable, {});
  for (const auto& [offset, value] : c.stored_amounts) testsupport::PutAmount(kTable, offset, value);
  SetIndicator(c.stored_indicator);
  Transfer(false);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(IntegerOf(kTable, 26), c.expected);
  const std::vector<int> registered = RegisteredFields(kTable);
  EXPECT_EQ(std::count(registered.begin(), registered.end(), 9), 1) << "field 9 is registered in any case";
  // An indicator of 0 registers with an empty value and an indicator of 1 registers as "1".
  EXPECT_EQ(RegisteredValue(kTable, 9), c.expected ? "1" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionJIndicatorTest, ::testing::ValuesIn(kIndicatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionJTest, RegimeThreeMainModuleRefusesItsAmounts) {
  SetModuleKind('2');
  // Export 2758 is field 26, the first of kLast. A nonzero value there is enough for kind '2' to
  // fail the section.
  Ivadat().At(2758, Amount12(1));
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
