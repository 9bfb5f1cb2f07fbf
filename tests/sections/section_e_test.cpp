/*
 * Tests the section E transfer, which copies 39 twelve-character IVADAT amounts into table kTable
 * field by field, and then its registration. Transfer loads IVADAT, runs TransferSectionE and
 * registers only while the success flag holds. The tests check the mapping and its order, that
 * bytes outside the mapping are preserved, that rewriting the same values marks nothing changed,
 * and which module kinds refuse the amounts.
 */
#include "sections/section_e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_e::kTable;

// The 39 amounts in the order written; the third comes from IVADAT offset 6641.
const std::vector<AmountRow> kRows = {
    {1356, 26, 9},   {1368, 42, 11},  {6641, 58, 13},  {1380, 74, 15},  {1392, 90, 17},  {1404, 106, 19},
    {1416, 122, 21}, {1428, 138, 23}, {1440, 154, 25}, {1452, 170, 27}, {1464, 186, 29}, {1476, 202, 31},
    {1488, 218, 33}, {1500, 250, 37}, {1512, 266, 39}, {1524, 298, 43}, {1536, 354, 50}, {1548, 388, 55},
    {1560, 396, 56}, {1572, 404, 57}, {1584, 420, 59}, {1596, 428, 60}, {1608, 436, 61}, {1620, 460, 64},
    {1632, 468, 65}, {1644, 484, 67}, {1656, 492, 68}, {1668, 500, 69}, {1680, 508, 70}, {1692, 516, 71},
    {1704, 524, 72}, {1716, 532, 73}, {1728, 540, 74}, {1740, 548, 75}, {1752, 556, 76}, {1764, 564, 77},
    {1776, 580, 79}, {1788, 588, 80}, {1800, 596, 81},
};

class SectionETest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew) {
    LoadIvadat();
    sections::TransferSectionE(State(), isNew);
    if (State().flags.success) sections::RegisterSectionE(State());
  }
};

TEST_F(SectionETest, ThirtyNineAmountsFieldByFieldAndInOrder) {
  FillAmounts(kRows, 1);
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  ExpectAmounts(kTable, kRows, 1);
  EXPECT_EQ(RegisteredFields(kTable), FieldsOf(kRows));
  EXPECT_EQ(RegisteredValue(kTable, 13), "3");
}

TEST_F(SectionETest, UnmappedBytesAreNeverTouched) {
  FillAmounts(kRows, 1);
  // Offset 34 (between fields 9 and 11) and the force-data flag at 23.
  StoredSection(kTable, {{23, "X"}, {34, "ABCDEFGH"}});
  Transfer(false);
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  // Offsets 34 to 41 lie between field 9 (26 to 33) and field 11 at 42. They must keep the bytes
  // stored before the transfer.
  EXPECT_EQ(testsupport::SectionImage(kTable).substr(34, 8), "ABCDEFGH");
  EXPECT_EQ(testsupport::SectionImage(kTable).substr(23, 1), "X");
}

TEST_F(SectionETest, SameValuesLeaveTheRecordUnchanged) {
  FillAmounts(kRows, 1);
  NewSection(kTable);
  Transfer(true);
  // The changed mark is cleared between the two transfers, so IsChanged reports only the effect of
  // the second one.
  archive::ClearChanged(kTable);
  Transfer(false);
  EXPECT_FALSE(archive::IsChanged(kTable));
}

TEST_F(SectionETest, RegimeThreeMainModuleRefusesItsAmounts) {
  SetModuleKind('2');
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success) << "zero amounts pass whatever the kind";

  // Only the last row, field 81 at table offset 596, is nonzero. That single amount is enough to
  // fail the section for kind '2', and the refused value is written as 0.
  Ivadat().At(1800, Amount12(4));
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(AmountOf(kTable, 596), 0);
}

TEST_F(SectionETest, IntercalariOfBothKindsAreAllowed) {
  for (char kind : {'0', '1', '3', '4'}) {
    SCOPED_TRACE(std::string("module kind ") + kind);
    SetModuleKind(kind);
    FillAmounts(kRows, 10);
    NewSection(kTable);
    // Success is reset before each kind, so each iteration judges only that kind's transfer.
    State().flags.success = true;
    Transfer(true);
    EXPECT_TRUE(State().flags.success);
    // Offset 58 is the third row: base 10 + 2 = 12.
    EXPECT_EQ(AmountOf(kTable, 58), 12);
  }
}

}  // namespace
