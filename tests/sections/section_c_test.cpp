/*
 * Tests the section C transfer, which copies IVADAT amounts into table kTable. The amounts fill a
 * grid of twelve rows by six columns, followed by a total and two one-character flags, and the
 * transfer then registers the fields it wrote. Every test fills IVADAT through the fixture and
 * prepares either a new or a stored section. It then calls Transfer, which runs TransferSectionC
 * and calls RegisterSectionC only if the success flag is still set. The parameterised test shows
 * when columns 4 and 5 and the flags are written. The last test shows that a refused module kind
 * fails the whole section.
 */
#include "sections/section_c.h"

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
using testsupport::TextOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_c::kTable;

// The grid run of columns `first_column` and `first_column` + 1, row after row, written
// out as the mapping gives it: 24 IVADAT amounts from `export_start`.
std::vector<AmountRow> GridRun(int16_t export_start, int first_column) {
  // Step k walks the grid two columns at a time, row after row. For example, GridRun(478, 0) at k
  // = 3 gives row 1 and column 1, so export offset 514, table offset 26 + 48 + 8 = 82 and field 9
  // + 6 + 1 = 16.
  std::vector<AmountRow> rows;
  for (int k = 0; k < 24; ++k) {
    const int row = k / 2;
    const int column = first_column + k % 2;
    rows.push_back({static_cast<int16_t>(export_start + 12 * k), static_cast<int16_t>(26 + 48 * row + 8 * column),
                    static_cast<int16_t>(9 + 6 * row + column)});
  }
  return rows;
}

// Each run spans 24 × 12 = 288 IVADAT bytes, so the three runs and the total at 1342 follow each
// other with no gap.
const std::vector<AmountRow> kColumns01 = GridRun(478, 0);
const std::vector<AmountRow> kColumns23 = GridRun(766, 2);
const std::vector<AmountRow> kColumns45 = GridRun(1054, 4);
const std::vector<AmountRow> kTotal = {{1342, 650, 87}};

class SectionCTest : public testsupport::SectionRoutineTest {
 protected:
  void SetUp() override {
    SectionRoutineTest::SetUp();
    // FillAmounts gives row i the amount base + i, as the option test checks with 300 + i. The
    // distinct bases show which run landed where.
    FillAmounts(kColumns01, 100);
    FillAmounts(kColumns23, 200);
    FillAmounts(kColumns45, 300);
    FillAmounts(kTotal, 999);
    Ivadat().At(1354, "X").At(1355, "x");
  }
  void Transfer(const std::string& option5, bool status, bool isNew) {
    LoadIvadat();
    sections::TransferSectionC(State(), option5, status, isNew);
    // Registration runs only after a successful transfer, so a refused section must leave the
    // registered list empty.
    if (State().flags.success) sections::RegisterSectionC(State(), option5, status, isNew);
  }
};

TEST_F(SectionCTest, GridRunsLandRowByRow) {
  NewSection(kTable);
  Transfer("1", false, true);
  EXPECT_TRUE(State().flags.success);
  // BufState is 1 after a new section; the stored-section tests in the other files expect 2.
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  ExpectAmounts(kTable, kColumns01, 100);
  ExpectAmounts(kTable, kColumns23, 200);
  ExpectAmounts(kTable, kColumns45, 300);
  ExpectAmounts(kTable, kTotal, 999);
  EXPECT_EQ(TextOf(kTable, 658, 2), "XX");
  // The two flags are fields 88 and 89, one byte apart at 658 and 659.
  EXPECT_EQ(testsupport::DictionaryOffset(kTable, 88), 658);
  EXPECT_EQ(testsupport::DictionaryOffset(kTable, 89), 659);

  // Registration order is the write order: the three column pairs, then the total field 87, then
  // the flags.
  std::vector<int> expected = FieldsOf(kColumns01);
  for (const std::vector<AmountRow>* run : {&kColumns23, &kColumns45, &kTotal})
    for (int field : FieldsOf(*run)) expected.push_back(field);
  expected.push_back(88);
  expected.push_back(89);
  EXPECT_EQ(RegisteredFields(kTable), expected);
  // Written out: columns 0 and 1 start 9, 10, 15, 16 and columns 2 and 3 start 11, 12.
  EXPECT_EQ(std::vector<int>(expected.begin(), expected.begin() + 4), (std::vector<int>{9, 10, 15, 16}));
  // Index 24 is the first row of kColumns23 (field 9 + 2). Index 47 is its last row, row 11 and
  // column 3 (9 + 66 + 3 = 78). Index 71 is the last row of kColumns45 (9 + 66 + 5 = 80).
  EXPECT_EQ(expected[24], 11);
  EXPECT_EQ(expected[47], 78);
  EXPECT_EQ(expected[71], 80);
}

// option_columns says whether columns 4 and 5 receive their export. flags says whether fields 88
// and 89 at 658 are written.
struct OptionCase {
  const char* name;
  const char* option5;
  bool status;
  bool is_new;
  bool option_columns;
  bool flags;
};

// On a stored record, columns 4 and 5 and the flags are taken only when option5 is exactly "1" and
// status is false. A new record always takes the flags but, in these cases, not the option
// columns.
const OptionCase kOptionCases[] = {
    {"OptionOnExisting", "1", false, false, true, true},
    {"StatusSetKeepsStoredColumnsAndFlags", "1", true, false, false, false},
    {"OptionOff", "0", false, false, false, false},
    {"OptionMustBeExactlyOne", "01", false, false, false, false},
    {"OptionWithBlankIsNotOne", "1 ", false, false, false, false},
    {"NewRecordTakesTheFlagsAnyway", "0", false, true, false, true},
    {"NewRecordWithStatusSet", "1", true, true, false, true},
};

class SectionCOptionTest : public SectionCTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(SectionCOptionTest, OptionRowsAndFlags) {
  const OptionCase& c = GetParam();
  if (c.is_new) {
    NewSection(kTable);
  } else {
    // The stored flags are blank and columns 4 and 5 hold 7, so "kept" and "overwritten" give
    // different values.
    StoredSection(kTable, {{658, "  "}});
    for (const AmountRow& row : kColumns45) testsupport::PutAmount(kTable, row.dest_offset, 7);
  }
  Transfer(c.option5, c.status, c.is_new);
  EXPECT_TRUE(State().flags.success);

  ExpectAmounts(kTable, kColumns01, 100);
  ExpectAmounts(kTable, kColumns23, 200);
  for (size_t i = 0; i < kColumns45.size(); ++i) {
    // If the columns are not written, a new section keeps its zeros and a stored one keeps the 7
    // put there above.
    const double expected = c.option_columns ? 300.0 + static_cast<double>(i) : (c.is_new ? 0 : 7);
    EXPECT_EQ(AmountOf(kTable, kColumns45[i].dest_offset), expected) << kColumns45[i].dest_offset;
  }
  EXPECT_EQ(TextOf(kTable, 658, 2), c.flags ? "XX" : "  ");

  const std::vector<int> registered = RegisteredFields(kTable);
  // has demands exactly one entry, so a field registered twice also fails.
  const auto has = [&](int field) { return std::count(registered.begin(), registered.end(), field) == 1; };
  EXPECT_TRUE(has(9) && has(12) && has(87));
  EXPECT_EQ(has(13), c.option_columns);
  EXPECT_EQ(has(80), c.option_columns);
  EXPECT_EQ(has(88), c.flags);
  EXPECT_EQ(has(89), c.flags);
  // The 49 fields always registered are columns 0 to 3 (48 fields) plus the total. The option adds
  // 24 and the flags add 2.
  EXPECT_EQ(registered.size(), 49u + (c.option_columns ? 24u : 0u) + (c.flags ? 2u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionCOptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionCTest, AmountRefusedForTheModuleKindFailsTheWholeSection) {
  // Section C belongs to the main modules of regimes 1 and 3: kind 1 refuses its amounts.
  SetModuleKind('1');
  NewSection(kTable);
  Transfer("1", false, true);
  EXPECT_FALSE(State().flags.success);
  // Offset 26 is the first grid cell and 650 is the total. Both stay 0 because the refused amounts
  // are not copied.
  EXPECT_EQ(AmountOf(kTable, 26), 0);
  EXPECT_EQ(AmountOf(kTable, 650), 0);
  EXPECT_EQ(TextOf(kTable, 658, 2), "  ");  // refused flags are written blank
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
