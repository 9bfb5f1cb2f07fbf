/*
 * Tests the section F transfer, which writes 74 rows from IVADAT into table kTable. Each row is a
 * twelve-character amount, a one-digit list value stored as an integer, or a one-character flag.
 * kRows gives each row's export offset, table offset, field and kind in write order. FillRows and
 * ExpectRows walk kRows with the same counters, so each row's expected value follows from its
 * position. Further tests cover three rows taken from outside the main IVADAT run, a pair of
 * fields whose export order is swapped, flags 141 and 142 read crosswise, and a flag refused by
 * the module kind.
 */
#include "sections/section_f.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using testsupport::DictionaryOffset;
using testsupport::IntegerOf;
using testsupport::TextOf;

constexpr int16_t kTable = schema::section_f::kTable;

// Kind decides how a row is filled and checked: an amount as 12 characters, a list value as one
// digit read back as an integer, and a flag as one character.
enum Kind { kAmount, kList, kFlag };

struct Row {
  int16_t export_offset;
  int16_t dest_offset;
  int16_t field;
  Kind kind;
};

// The 74 rows in the order written.
const std::vector<Row> kRows = {
    {1812, 26, 9, kAmount},    {1824, 42, 11, kAmount},   {1836, 58, 13, kAmount},   {6653, 74, 15, kAmount},
    {1848, 90, 17, kAmount},   {1860, 106, 19, kAmount},  {1872, 122, 21, kAmount},  {1884, 138, 23, kAmount},
    {1896, 154, 25, kAmount},  {1908, 170, 27, kAmount},  {1920, 186, 29, kAmount},  {1932, 202, 31, kAmount},
    {1944, 218, 33, kAmount},  {1956, 234, 35, kAmount},  {1968, 250, 37, kAmount},  {1980, 258, 38, kAmount},
    {1992, 282, 41, kAmount},  {2004, 290, 42, kAmount},  {2016, 306, 44, kAmount},  {2028, 338, 48, kAmount},
    {2040, 346, 49, kAmount},  {2052, 354, 50, kAmount},  {2064, 370, 52, kAmount},  {2076, 362, 51, kAmount},
    {2088, 386, 54, kAmount},  {2100, 418, 58, kAmount},  {2112, 466, 64, kAmount},  {2124, 474, 65, kAmount},
    {2136, 490, 67, kAmount},  {2148, 498, 68, kAmount},  {2160, 506, 69, kAmount},  {2172, 514, 70, kAmount},
    {2184, 527, 75, kList},    {2185, 530, 77, kList},    {2186, 533, 79, kList},    {2187, 536, 81, kList},
    {6666, 542, 85, kList},    {2188, 545, 87, kAmount},  {2200, 553, 88, kAmount},  {2212, 561, 89, kFlag},
    {2213, 562, 90, kFlag},    {2214, 571, 92, kAmount},  {2226, 579, 93, kAmount},  {2238, 587, 94, kAmount},
    {2250, 595, 95, kAmount},  {2262, 603, 96, kAmount},  {2274, 611, 97, kAmount},  {2286, 619, 98, kAmount},
    {2298, 627, 99, kAmount},  {2310, 635, 100, kAmount}, {2322, 655, 104, kAmount}, {2334, 663, 105, kAmount},
    {2346, 679, 107, kList},   {2347, 681, 108, kAmount}, {2359, 689, 109, kAmount}, {2371, 697, 110, kAmount},
    {2383, 713, 112, kAmount}, {6667, 729, 114, kAmount}, {2395, 745, 116, kAmount}, {2407, 761, 118, kAmount},
    {2419, 777, 120, kAmount}, {2431, 793, 122, kAmount}, {2443, 809, 124, kAmount}, {2455, 825, 126, kAmount},
    {2467, 841, 128, kAmount}, {2479, 857, 130, kAmount}, {2491, 873, 132, kAmount}, {2503, 889, 134, kAmount},
    {2515, 921, 138, kAmount}, {2527, 929, 139, kAmount}, {2540, 945, 141, kFlag},   {2539, 946, 142, kFlag},
    {2541, 948, 144, kAmount}, {2553, 956, 145, kAmount},
};

class SectionFTest : public testsupport::SectionRoutineTest {
 protected:
  // Amount i + 1 for the amounts, the digits 1, 2, ... for the list values, and "X" for
  // the flags at IVADAT offsets in `flags_set`.
  void FillRows(const std::vector<int>& flags_set) {
    // The amount and digit counters advance only on rows of their own kind. For example, the first
    // list row (2184) gets "1" and the amount after the five list rows (2188) gets 33.
    long long amount = 0;
    int digit = 0;
    for (const Row& row : kRows) {
      switch (row.kind) {
        case kAmount:
          Ivadat().At(row.export_offset, Amount12(++amount));
          break;
        case kList:
          Ivadat().At(row.export_offset, std::to_string(++digit));
          break;
        case kFlag: {
          // A flag is "X" only when its export offset is in flags_set. Every other flag is written
          // as a blank.
          const bool set = std::find(flags_set.begin(), flags_set.end(), row.export_offset) != flags_set.end();
          Ivadat().At(row.export_offset, set ? "X" : " ");
          break;
        }
      }
    }
  }
  void ExpectRows(const std::vector<int>& flags_set) {
    long long amount = 0;
    int digit = 0;
    for (const Row& row : kRows) {
      SCOPED_TRACE("IVADAT offset " + std::to_string(row.export_offset));
      // Each row's field must sit at the offset kRows gives in the table dictionary, whatever the
      // row's kind.
      EXPECT_EQ(DictionaryOffset(kTable, row.field), row.dest_offset) << "field " << row.field;
      switch (row.kind) {
        case kAmount:
          EXPECT_EQ(AmountOf(kTable, row.dest_offset), ++amount);
          break;
        case kList:
          EXPECT_EQ(IntegerOf(kTable, row.dest_offset), ++digit);
          break;
        case kFlag: {
          const bool set = std::find(flags_set.begin(), flags_set.end(), row.export_offset) != flags_set.end();
          EXPECT_EQ(TextOf(kTable, row.dest_offset, 1), set ? "X" : " ");
          break;
        }
      }
    }
  }
  void Transfer(bool isNew) {
    LoadIvadat();
    sections::TransferSectionF(State(), isNew);
    if (State().flags.success) sections::RegisterSectionF(State());
  }
};

TEST_F(SectionFTest, SeventyFourRowsFieldByFieldAndInOrder) {
  ASSERT_EQ(kRows.size(), 74u);
  // Offset 2212 is field 89 at 561 and 2540 is field 141 at 945, so one flag is set on each side
  // of the crossed pair.
  FillRows({2212, 2540});
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  ExpectRows({2212, 2540});

  std::vector<int> fields;
  for (const Row& row : kRows) fields.push_back(row.field);
  // Registration follows kRows exactly, including field 52 before 51 and field 141 before 142.
  EXPECT_EQ(RegisteredFields(kTable), fields);
}

TEST_F(SectionFTest, FlagsOfFields141And142AreTakenCrosswise) {
  struct Case {
    const char* at_2539;
    const char* at_2540;
    const char* expected_945_946;
  };
  // 2539 feeds 946 (field 142) and 2540 feeds 945 (field 141). A lowercase x is stored as "X", and
  // any other character, such as "Y", gives a blank.
  for (const Case& c : {Case{"X", " ", " X"}, Case{" ", "x", "X "}, Case{"X", "X", "XX"}, Case{"Y", " ", "  "}}) {
    Ivadat().At(2539, c.at_2539).At(2540, c.at_2540);
    StoredSection(kTable, {{945, "??"}});
    Transfer(false);
    EXPECT_EQ(TextOf(kTable, 945, 2), c.expected_945_946) << c.at_2539 << c.at_2540;
  }
}

TEST_F(SectionFTest, OutOfRunRowsAndSwappedPair) {
  // 6653, 6666 and 6667 lie outside the main run 1812 to 2553. Export 2064 feeds field 52 and
  // export 2076 feeds field 51, the reverse of their table order.
  Ivadat().At(6653, Amount12(15)).At(6666, "3").At(6667, Amount12(114)).At(2064, Amount12(52)).At(2076, Amount12(51));
  NewSection(kTable);
  Transfer(true);
  EXPECT_EQ(AmountOf(kTable, 74), 15);
  EXPECT_EQ(IntegerOf(kTable, 542), 3);
  EXPECT_EQ(AmountOf(kTable, 729), 114);
  EXPECT_EQ(AmountOf(kTable, 370), 52);  // field 52
  EXPECT_EQ(AmountOf(kTable, 362), 51);  // field 51
}

TEST_F(SectionFTest, RegimeThreeMainModuleRefusesAFilledFlag) {
  // Kind '2' refuses a filled flag. The flag is written blank, success drops, and nothing is
  // registered.
  SetModuleKind('2');
  Ivadat().At(2212, "X");
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(TextOf(kTable, 561, 1), " ");
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
