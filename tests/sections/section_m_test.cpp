/*
 * Checks the section M transfer of twelve IVADAT amounts into table kTable in replace and
 * accumulate mode, and its refusal by module kind. Transfer runs TransferSectionM with the
 * accumulate option and registers the section only when the transfer succeeded.
 */
#include "sections/section_m.h"
#include "archive/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_m::kTable;

// Row k reads IVADAT at 3509 + 12k and writes table offset 25 + 8k as field 8 + k. The last row, k
// = 11, maps 3641 to 113 as field 19.
std::vector<AmountRow> Rows() {
  std::vector<AmountRow> rows;
  for (int k = 0; k < 12; ++k)
    rows.push_back(
        {static_cast<int16_t>(3509 + 12 * k), static_cast<int16_t>(25 + 8 * k), static_cast<int16_t>(8 + k)});
  return rows;
}

class SectionMTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew, const std::string& accumulate) {
    LoadIvadat();
    sections::TransferSectionM(State(), accumulate, isNew);
    if (State().flags.success) sections::RegisterSectionM(State());
  }
};

// Stored amounts of 7 are overwritten by the export, and the fields register in the order of
// Rows().
TEST_F(SectionMTest, ReplaceModeCopiesTheTwelveAmountsAndRegistersThem) {
  FillAmounts(Rows(), 500);
  StoredSection(kTable, {});
  for (const AmountRow& row : Rows()) testsupport::PutAmount(kTable, row.dest_offset, 7);
  Transfer(false, "0");
  EXPECT_TRUE(State().flags.success);
  ExpectAmounts(kTable, Rows(), 500);
  EXPECT_EQ(RegisteredFields(kTable), FieldsOf(Rows()));
}

struct AccumulateCase {
  const char* name;
  std::string accumulate;
  double stored;
  double expected;  // with the exported amount 25
};

// The option is read as a number. "1" and "1.0" both accumulate, adding the export 25 to the
// stored whole part, so 10.9 gives 35. "2" and "0" replace, giving 25.
const AccumulateCase kAccumulateCases[] = {
    {"OneAddsToTheStoredWholeAmount", "1", 10.9, 35},
    {"OneReadAsANumber", "1.0", 10, 35},
    {"AnythingElseReplaces", "2", 10.9, 25},
    {"ZeroReplaces", "0", 10, 25},
};

class SectionMAccumulateTest : public SectionMTest, public ::testing::WithParamInterface<AccumulateCase> {};

TEST_P(SectionMAccumulateTest, EveryFieldFollowsTheOption) {
  const AccumulateCase& c = GetParam();
  for (const AmountRow& row : Rows()) Ivadat().At(row.export_offset, Amount12(25));
  StoredSection(kTable, {});
  for (const AmountRow& row : Rows()) testsupport::PutAmount(kTable, row.dest_offset, c.stored);
  Transfer(false, c.accumulate);
  for (const AmountRow& row : Rows()) EXPECT_EQ(AmountOf(kTable, row.dest_offset), c.expected) << row.field;
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionMAccumulateTest, ::testing::ValuesIn(kAccumulateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Module kind '4' fails the transfer, so no field is registered.
TEST_F(SectionMTest, IntercalareRefusesTheSection) {
  SetModuleKind('4');
  Ivadat().At(3509, Amount12(1));
  NewSection(kTable);
  Transfer(true, "0");
  EXPECT_FALSE(State().flags.success);
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
